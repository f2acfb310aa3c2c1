#include "window/loadbar.h"

#include <QElapsedTimer>

LoadBar::LoadBar(QWidget* parent) : QProgressBar(parent)
{
    setObjectName(QStringLiteral("loadBar"));
    setRange(0, 100);
    setTextVisible(false);
    setFixedHeight(2);
    QSizePolicy keep = sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    setSizePolicy(keep);
    hide();
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &LoadBar::applyPending);
}

qint64 LoadBar::now()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

void LoadBar::follow(const QVariant& progress)
{
    if (!progress.isValid()) {
        timer.stop();
        pending = -1;
        if (!isHidden()) hide();
        return;
    }
    // A load that has only begun still shows a sliver.
    pending = qMax(8, progress.toInt());
    const qint64 t = now();
    // A hidden bar shows at once: a load has started, or another tab that loads became current.
    const qint64 due = isHidden() ? t : lastStepMs + kStepMs;
    if (t >= due) {
        timer.stop();
        applyPending();
    } else if (!timer.isActive()) {
        timer.start(int(due - t));
    }
}

void LoadBar::applyPending()
{
    if (pending < 0) return;
    setValue(pending);
    pending = -1;
    lastStepMs = now();
    if (isHidden()) show();
}
