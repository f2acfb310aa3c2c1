/*
 * Implements low-RAM mode. A timer calls updateLifecycles, which stamps each hidden tab when it is
 * first seen hidden. Later ticks pass the hidden time to TabLifecycle::nextState, which decides
 * whether to freeze or discard the page. Turning the mode off stops the timer, clears every stamp
 * and wakes frozen pages.
 */
#include "window/mainwindow.h"

#include "storage/vesksettings.h"
#include "window/tablifecycle.h"

#include <QDateTime>
#include <QTabWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using TabLifecycle::hiddenSinceProperty;

void MainWindow::applyLowRam()
{
    if (settings.lowRamMode) {
        // Created once on first use; later calls only restart it.
        if (!lifecycleTimer) {
            lifecycleTimer = new QTimer(this);
            lifecycleTimer->setObjectName(QStringLiteral("lifecycleTimer"));
            // Tabs are checked every 5 seconds, so a change can come up to 5 seconds after its
            // threshold passes.
            lifecycleTimer->setInterval(5000);
            connect(lifecycleTimer, &QTimer::timeout, this, &MainWindow::updateLifecycles);
        }
        lifecycleTimer->start();
        // Every hidden tab is stamped now, so none is frozen before a full
        // threshold has passed since the mode came on.
        updateLifecycles();
        return;
    }
    if (lifecycleTimer) lifecycleTimer->stop();
    if (!tabs) return;
    for (int i = 0; i < tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(tabs->widget(i));
        if (!view) continue;
        // Clearing the stamps makes the next switch-on start every count from zero.
        view->setProperty(hiddenSinceProperty, QVariant());
        // Discarded pages stay so until shown: waking them would reload them all at once.
        if (view->page()->lifecycleState() == QWebEnginePage::LifecycleState::Frozen)
            view->page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    }
}

void MainWindow::updateLifecycles()
{
    if (!tabs || !settings.lowRamMode) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 freezeMs = TabLifecycle::freezeAfterMs();
    const qint64 discardMs = TabLifecycle::discardAfterMs();
    const QWebEngineView* current = currentView();
    for (int i = 0; i < tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(tabs->widget(i));
        if (!view || view == current) continue;
        const QVariant since = view->property(hiddenSinceProperty);
        if (!since.isValid()) {
            // A first sighting only stamps the tab, so any state change waits for a later tick.
            view->setProperty(hiddenSinceProperty, now);
            continue;
        }
        QWebEnginePage* page = view->page();
        // For a tab stamped at 1,000,000 ms with now at 1,300,000 ms, nextState gets 300,000 ms of
        // hidden time to compare with both thresholds.
        const auto next = TabLifecycle::nextState(page->lifecycleState(), page->recommendedState(),
                                                  now - since.toLongLong(), freezeMs, discardMs);
        // An empty result leaves the page in its current state.
        if (next) page->setLifecycleState(*next);
    }
}
