#pragma once

#include <QWebEnginePage>

#include <optional>

// When a hidden tab's page is frozen or discarded in low-RAM mode. The window
// stamps each hidden web view with the moment it first saw it hidden.
namespace TabLifecycle {

// Dynamic property of a web view: qint64 milliseconds since the epoch.
extern const char hiddenSinceProperty[];

// Read anew at every pass, so a running window can be tuned from outside:
// VESK_FREEZE_MS / VESK_DISCARD_MS when their value is a number above 0,
// else 20000 / 60000.
qint64 freezeAfterMs();
qint64 discardAfterMs();

// The one change a page hidden for `hiddenMs` gets on this pass, if any. The
// engine's recommendation bounds it: a page it wants active is never touched.
std::optional<QWebEnginePage::LifecycleState> nextState(QWebEnginePage::LifecycleState state,
                                                        QWebEnginePage::LifecycleState recommended, qint64 hiddenMs,
                                                        qint64 freezeMs, qint64 discardMs);

} // namespace TabLifecycle
