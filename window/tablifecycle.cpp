/*
 * Decides whether a hidden tab's page should now be frozen or discarded, from its current state,
 * the engine's recommended state and how long it has been hidden.
 */
#include "window/tablifecycle.h"

namespace TabLifecycle {

const char hiddenSinceProperty[] = "veskHiddenSince";

namespace {

qint64 thresholdMs(const char* variable, qint64 fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    // A missing, unparsable, zero or negative value falls back; VESK_FREEZE_MS=0 gives 20000.
    return ok && value > 0 ? value : fallback;
}

} // namespace

qint64 freezeAfterMs()
{
    return thresholdMs("VESK_FREEZE_MS", 20000);
}

qint64 discardAfterMs()
{
    return thresholdMs("VESK_DISCARD_MS", 60000);
}

std::optional<QWebEnginePage::LifecycleState> nextState(QWebEnginePage::LifecycleState state,
                                                        QWebEnginePage::LifecycleState recommended, qint64 hiddenMs,
                                                        qint64 freezeMs, qint64 discardMs)
{
    using State = QWebEnginePage::LifecycleState;
    // Checked first, so a page hidden 70000 ms under the defaults skips Frozen and goes straight
    // to Discarded.
    if (state != State::Discarded && recommended == State::Discarded && hiddenMs >= discardMs) return State::Discarded;
    // A page that is already Frozen gets nothing here and waits for the discard rule.
    if (state == State::Active && recommended != State::Active && hiddenMs >= freezeMs) return State::Frozen;
    return std::nullopt;
}

} // namespace TabLifecycle
