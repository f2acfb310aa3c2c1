#pragma once

#include <QCheckBox>

class QVariantAnimation;

// A check box drawn as a pill switch whose knob slides between off (left) and
// on (right).
class SwitchBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit SwitchBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* slide = nullptr;
    qreal knob = 0.0; // 0 off, 1 on
};
