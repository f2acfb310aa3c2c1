/*
 * Animates widgets with Qt property animations that are children of the widget or its effect, so
 * they are deleted with it. Slides move maximumHeight between the current height and either the
 * size hint or zero. A dynamic property marks a widget whose closing slide is under way, so that
 * opening can reverse it and a second close is ignored. Fades put an opacity effect on the widget,
 * raise it from 0 to 1, and remove the effect afterwards.
 */
#include "ui/motion.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace Motion {

namespace {

// Dynamic property that is true while a closing slide runs: the widget is still visible but on its
// way out.
const char kHiding[] = "motionHiding";
const char kSlideName[] = "motionSlide";
constexpr int kNoLimit = 16777215; // QWIDGETSIZE_MAX

// One slide per widget: a new one replaces whatever was running.
void dropSlide(QWidget* widget)
{
    // Looked up by object name among direct children only, so other animations on the widget are
    // left alone.
    auto* old = widget->findChild<QPropertyAnimation*>(QLatin1String(kSlideName), Qt::FindDirectChildrenOnly);
    if (!old) return;
    old->stop();
    // Deleting the old slide also drops its finished connection, so a replaced close never hides
    // the widget later.
    delete old;
}

QPropertyAnimation* newSlide(QWidget* widget, int durationMs, int from, int to, QEasingCurve::Type easing)
{
    auto* slide = new QPropertyAnimation(widget, "maximumHeight", widget);
    slide->setObjectName(QLatin1String(kSlideName));
    slide->setDuration(durationMs);
    slide->setStartValue(from);
    slide->setEndValue(to);
    slide->setEasingCurve(easing);
    return slide;
}

} // namespace

void slideOpen(QWidget* widget, int durationMs)
{
    if (!widget) return;
    // Already open and not closing: nothing to do.
    if (widget->isVisible() && !widget->property(kHiding).toBool()) return;
    dropSlide(widget);
    widget->setProperty(kHiding, false);
    // A closing slide is reversed from where it is.
    const int start = widget->isVisible() ? widget->height() : 0;
    // The limit is lifted while the size hint is read, and only then set to the start height, so
    // the widget appears at its start height rather than at full size.
    widget->setMaximumHeight(kNoLimit);
    const int hint = widget->sizeHint().height();
    // A zero or invalid (negative) hint still opens to one pixel.
    const int target = hint > 0 ? hint : 1;
    widget->setMaximumHeight(start);
    widget->show();
    QPropertyAnimation* slide = newSlide(widget, durationMs, start, target, QEasingCurve::OutCubic);
    // Afterwards the bar may grow with its content again.
    QObject::connect(slide, &QPropertyAnimation::finished, widget, [widget] { widget->setMaximumHeight(kNoLimit); });
    // KeepWhenStopped keeps the animation as the widget's child until dropSlide or the widget
    // deletes it.
    slide->start(QAbstractAnimation::KeepWhenStopped);
}

void slideClose(QWidget* widget, int durationMs)
{
    if (!widget || !widget->isVisible()) return;
    // A second close while one runs is ignored, so the slide does not restart from a smaller
    // height.
    if (widget->property(kHiding).toBool()) return;
    dropSlide(widget);
    widget->setProperty(kHiding, true);
    QPropertyAnimation* slide = newSlide(widget, durationMs, widget->height(), 0, QEasingCurve::InCubic);
    QObject::connect(slide, &QPropertyAnimation::finished, widget, [widget] {
        widget->hide();
        widget->setMaximumHeight(kNoLimit);
        // Cleared only at the end; a slideOpen in the meantime clears it itself and drops this
        // slide.
        widget->setProperty(kHiding, false);
    });
    slide->start(QAbstractAnimation::KeepWhenStopped);
}

void fadeIn(QWidget* widget, int durationMs, int delayMs)
{
    if (!widget) return;
    // Each call makes a new effect. Installing it deletes any effect the widget had, and with it a
    // fade still running from an earlier call.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    widget->show();
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(durationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The guard shows whether this fade's effect is still the widget's, since a later fadeIn may
    // have replaced it.
    QPointer<QGraphicsOpacityEffect> guard(effect);
    QObject::connect(fade, &QPropertyAnimation::finished, widget, [widget, guard] {
        // Removing the effect deletes it and this animation, so leave the
        // animation's own signal first.
        QTimer::singleShot(0, widget, [widget, guard] {
            if (guard && widget->graphicsEffect() == guard) widget->setGraphicsEffect(nullptr);
        });
    });
    // For example, a 50 ms delay leaves the widget shown but transparent for 50 ms before it fades
    // in. The timer belongs to the fade, so replacing the effect cancels it.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, fade, [fade] { fade->start(QAbstractAnimation::KeepWhenStopped); });
    else
        fade->start(QAbstractAnimation::KeepWhenStopped);
}

} // namespace Motion
