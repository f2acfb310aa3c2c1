/*
 * Draws a vertical chain of nodes, each a dot with a title and a wrapped detail, plus a travelling
 * dot and a pulsing radius driven by one animation. setRoute stores the nodes and flags, calls
 * relayout to measure each detail and fix the widget's height, and then calls syncPulse to start
 * or stop the animation to match visibility and the flags. paintEvent reads the animation's value
 * as a phase from 0 to 1 for both the travelling head and the pulse.
 */
#include "window/routeview.h"

#include "ui/theme.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The x centre of every dot and of the line joining them.
constexpr double kDotX = 11.5;

QFont pixelFont(const QFont& base, int pixels, int weight = -1)
{
    QFont font = base;
    font.setPixelSize(pixels);
    if (weight > 0) font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

RouteView::RouteView(QWidget* parent) : QWidget(parent), pulse(new QVariantAnimation(this))
{
    pulse->setStartValue(0.0);
    pulse->setEndValue(1.0);
    pulse->setDuration(2400);
    // Loops without end here; syncPulse sets the loop count again on each start.
    pulse->setLoopCount(-1);
    pulse->setEasingCurve(QEasingCurve::InOutSine);
    // Each animation step repaints the view.
    connect(pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void RouteView::setRoute(const QList<Node>& route, bool flow, bool pulse_)
{
    nodes = route;
    flowing = flow;
    pulsing = pulse_;
    relayout();
    syncPulse();
    update();
}

bool RouteView::isAnimating() const
{
    return pulse->state() == QAbstractAnimation::Running;
}

void RouteView::syncPulse()
{
    if (isVisible() && (flowing || pulsing)) {
        // A running animation is left alone, so a repeated setRoute does not restart it. The new
        // loop count takes effect only at the next start.
        if (pulse->state() == QAbstractAnimation::Running) return;
        // A confirmed route shows its flow a few times and then rests, so an
        // open panel does not repaint while nothing changes; a check under way
        // pulses until its answer comes.
        pulse->setLoopCount(pulsing ? -1 : kFlowRounds);
        pulse->start();
    } else {
        pulse->stop();
    }
}

void RouteView::relayout()
{
    const QFontMetrics metrics(pixelFont(font(), 12));
    // The detail width is the widget width minus the 30-pixel text indent, with a minimum of 120.
    // Before the widget has a width (0), 310 is assumed.
    const int textWidth = width() > 0 ? qMax(120, width() - 30) : 310;
    tops.clear();
    detailHeights.clear();
    int sum = 0;
    for (const Node& node : nodes) {
        tops << sum;
        const int detailHeight =
            node.detail.isEmpty()
                ? 0
                : metrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, node.detail).height();
        detailHeights << detailHeight;
        // Each row is 18 for the title, plus its detail, plus a 15 gap. Two nodes with 15-pixel
        // details give tops 0 and 48, a sum of 96 and a total of 96 - 14 = 82.
        sum += rowHeight + detailHeight + 15;
    }
    const int total = qMax(0, sum - 14);
    // The fixed height and the geometry notice are updated only when the total changes.
    if (total != height) {
        height = total;
        setFixedHeight(height);
        updateGeometry();
    }
}

QSize RouteView::sizeHint() const
{
    // Reports a width of 340 until the widget has a width of its own.
    return QSize(width() > 0 ? width() : 340, height);
}

void RouteView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Wrapping depends on the width, so detail heights are measured again on each resize.
    relayout();
}

void RouteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncPulse();
}

void RouteView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Stopping on hide keeps a hidden view from repainting; showEvent restarts the animation
    // through syncPulse.
    pulse->stop();
}

void RouteView::paintEvent(QPaintEvent*)
{
    // Nothing is drawn until relayout has measured the current nodes.
    if (nodes.isEmpty() || tops.size() != nodes.size()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double phase = isAnimating() ? pulse->currentValue().toDouble() : 0.0;
    // The line runs from the first dot's centre to the last dot's centre, each 9 pixels below its
    // row top.
    const double y0 = tops.first() + 9;
    const double yN = tops.last() + 9;

    p.setPen(QPen(Theme::color("#2c2c2c"), 2));
    p.drawLine(QPointF(kDotX, y0), QPointF(kDotX, yN));

    // The head moves linearly between those centres; at phase 0.5 between 9 and 91 it sits at 50.
    const double head = y0 + (yN - y0) * phase;
    if (flowing && isAnimating()) {
        QLinearGradient trail(0, head - 26, 0, head);
        QColor clear(0xe6, 0xc0, 0x7b, 0);
        QColor amber(0xe6, 0xc0, 0x7b, 150);
        trail.setColorAt(0, clear);
        trail.setColorAt(1, amber);
        p.setPen(QPen(QBrush(trail), 2));
        // Draws a 26-pixel trail that fades out above the head, cut off at the first dot.
        p.drawLine(QPointF(kDotX, qMax(head - 26, y0)), QPointF(kDotX, head));
    }

    const QFont titleFont = pixelFont(font(), 13, 600);
    const QFont detailFont = pixelFont(font(), 12);
    for (int i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes.at(i);
        const int top = tops.at(i);
        QPen outline(node.lit ? Theme::color("#e6c07b") : Theme::color("#5a5a5a"), 1.6);
        if (!node.solid) outline.setStyle(Qt::DashLine);
        p.setPen(outline);
        p.setBrush(node.lit ? Theme::color("#3a2a12") : Theme::color("#1f1f1f"));
        // While pulsing, a lit dot's radius swings from 6.5 to 8 and back once per cycle; at phase
        // 0.5 the sine is 1, which gives 8.
        const double radius = node.lit && pulsing ? 6.5 + 1.5 * std::sin(3.14159265 * phase) : 6.5;
        p.drawEllipse(QPointF(kDotX, top + 9), radius, radius);

        p.setFont(titleFont);
        p.setPen(node.lit ? QColor(0xf0, 0xd9, 0xa0) : QColor(0xe4, 0xe4, 0xe4));
        p.drawText(QRect(30, top, width() - 30, 17), Qt::AlignLeft | Qt::AlignVCenter, node.title);
        if (!node.detail.isEmpty()) {
            p.setFont(detailFont);
            p.setPen(Theme::color("#8a8a8a"));
            p.drawText(QRect(30, top + 19, width() - 30, detailHeights.at(i)), Qt::AlignLeft | Qt::TextWordWrap,
                       node.detail);
        }
    }

    if (flowing && isAnimating()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe6, 0xc0, 0x7b, 60));
        p.drawEllipse(QPointF(kDotX, head), 6, 6);
        p.setBrush(Theme::color("#e6c07b"));
        p.drawEllipse(QPointF(kDotX, head), 3, 3);
    }
}
