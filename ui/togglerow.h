#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SwitchBox;

// A settings row: a title, an optional description under it, and a switch on
// the right. A click anywhere on the row flips the switch.
class ToggleRow : public QWidget
{
    Q_OBJECT
public:
    ToggleRow(const QString& title, const QString& description, QWidget* parent = nullptr);

    SwitchBox* switchBox() const { return toggle; }
    QLabel* titleLabel() const { return title; }
    QVBoxLayout* textColumn() const { return text; }
    QHBoxLayout* rowLayout() const { return row; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QHBoxLayout* row = nullptr;
    QVBoxLayout* text = nullptr;
    QLabel* title = nullptr;
    SwitchBox* toggle = nullptr;
};
