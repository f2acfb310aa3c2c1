/*
 * Paints a check box as a pill switch with a knob that slides across it. The knob position is a
 * fraction from 0 to 1, driven by a QVariantAnimation that restarts on every toggled signal.
 * paintEvent blends the track, outline and knob colours by that fraction, so a slide halfway done
 * draws colours halfway between off and on. The enter and leave events only trigger a repaint, so
 * the lighter hover track appears and disappears.
 */
#include "ui/switchbox.h"

#include "ui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int kWidth = 38;
constexpr int kHeight = 22;
constexpr int kSlideMs = 140;

QColor blend(const QColor& from, const QColor& to, qreal t)
{
    // Each channel is blended in a straight line, and alpha is not carried over. For example, t =
    // 0.5 between red 0.0 and red 1.0 gives 0.5.
    return QColor::fromRgbF(float(from.redF() + t * (to.redF() - from.redF())),
                            float(from.greenF() + t * (to.greenF() - from.greenF())),
                            float(from.blueF() + t * (to.blueF() - from.blueF())));
}

} // namespace

SwitchBox::SwitchBox(QWidget* parent) : QCheckBox(parent)
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    slide = new QVariantAnimation(this);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        knob = value.toReal();
        update();
    });
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        const bool running = slide->state() == QAbstractAnimation::Running;
        // If the switch is toggled again mid-slide, the new slide starts from the knob's current
        // position, so the knob never jumps.
        const qreal from = running ? slide->currentValue().toReal() : (on ? 0.0 : 1.0);
        slide->stop();
        slide->setStartValue(from);
        slide->setEndValue(on ? 1.0 : 0.0);
        slide->start();
    });
}

QSize SwitchBox::sizeHint() const
{
    return QSize(kWidth, kHeight);
}

// The whole pill is the button, not only an indicator inside it.
bool SwitchBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void SwitchBox::enterEvent(QEnterEvent* event)
{
    update();
    QCheckBox::enterEvent(event);
}

void SwitchBox::leaveEvent(QEvent* event)
{
    update();
    QCheckBox::leaveEvent(event);
}

void SwitchBox::paintEvent(QPaintEvent*)
{
    const bool enabled = isEnabled();
    const QColor offTrack = Theme::color(enabled ? "#262626" : "#1a1a1a");
    const QColor offOutline = Theme::color(enabled ? "#363636" : "#242424");
    const QColor offKnob = Theme::color(enabled ? "#9a9a9a" : "#444444");
    const QColor onColour = Theme::color(enabled ? "#e6c07b" : "#4a3f2a");
    const QColor onKnob = Theme::color(enabled ? "#141414" : "#1a1a1a");

    QColor track = blend(offTrack, onColour, knob);
    if (enabled && underMouse()) track = track.lighter(112);
    const QColor outline = blend(offOutline, onColour, knob);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on pixel centres so it draws crisp.
    const QRectF pill(0.5, 0.5, kWidth - 1, kHeight - 1);
    const qreal radius = (kHeight - 1) / 2.0;
    p.setPen(QPen(outline, 1));
    p.setBrush(track);
    p.drawRoundedRect(pill, radius, radius);

    p.setPen(Qt::NoPen);
    p.setBrush(blend(offKnob, onKnob, knob));
    // The 15 px knob moves from x = 3.5 when off to x = 19.5 when on. That leaves the same 3.5 px
    // gap on the right, since 19.5 + 15 = 34.5 within a width of 38.
    p.drawEllipse(QRectF(3.5 + 16 * knob, 3.5, 15, 15));

    // Only focus reached from the keyboard is marked, as Qt's own styles do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(230, 192, 123, 110), 1));
        p.drawRoundedRect(pill, radius, radius);
    }
}
