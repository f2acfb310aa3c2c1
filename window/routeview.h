#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QVariantAnimation;

// The route of a window's traffic drawn as a vertical chain of dots, a title
// and a detail under each step; a dot travels down the chain while the route
// is confirmed (a few rounds), and the lit step pulses while something is
// being checked.
class RouteView : public QWidget
{
    Q_OBJECT
public:
    struct Node
    {
        QString title;
        QString detail;    // may hold several lines
        bool solid = true; // false draws a dashed outline
        bool lit = false;
    };

    explicit RouteView(QWidget* parent = nullptr);

    void setRoute(const QList<Node>& nodes, bool flowing, bool pulsing);
    const QList<Node>& route() const { return nodes; }
    bool isFlowing() const { return flowing; }
    bool isPulsing() const { return pulsing; }
    bool isAnimating() const;
    void relayout();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncPulse();

    static constexpr int rowHeight = 18;
    static constexpr int kFlowRounds = 3;
    QList<Node> nodes;
    QList<int> tops;
    QList<int> detailHeights;
    int height = 0;
    bool flowing = false;
    bool pulsing = false;
    QVariantAnimation* pulse = nullptr;
};
