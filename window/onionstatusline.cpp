/*
 * Runs the exit check and the circuit reading for a Tor window and shows the check's outcome as
 * its text. checkExit starts a probe over a network object built once for the SOCKS port. An
 * unanswered probe is retried up to 9 times, retryDelay apart; after that the result is stored,
 * probing is cleared and exitChecked is emitted. readCircuit emits circuitBusy, passes the
 * confirmed exit IP to TorControl when there is one, and emits circuitRead with the result.
 */
#include "window/onionstatusline.h"

#include "ui/i18n.h"
#include "ui/motion.h"
#include "ui/theme.h"

#include <QTimer>

#include <cstdio>

namespace {

constexpr int kMaxRetries = 9;

// A function-local static shared by all instances. It starts at 3000 ms, and setRetryDelay changes
// it for every later retry.
int& retryDelay()
{
    static int ms = 3000;
    return ms;
}

} // namespace

void OnionStatusLine::setRetryDelay(int ms)
{
    retryDelay() = ms;
}

OnionStatusLine::OnionStatusLine(quint16 socksPort_, QWidget* parent) : QLabel(parent), socksPort(socksPort_)
{
    setWordWrap(true);
    Theme::setStyle(this, Theme::styleSheet(QStringLiteral(":/styles/torstatus.qss")));
}

void OnionStatusLine::checkExit()
{
    if (probing) return;
    probing = true;
    // attempts is reset for each check, so every checkExit gets its own 9 retries.
    attempts = 0;
    setText(I18n::tr(QStringLiteral("torbar.checking")));
    probe();
}

void OnionStatusLine::probe()
{
    // Created on the first probe and reused by every retry and every later check.
    if (!network) network = makeTorNetwork(this, socksPort);
    probeTorExit(network, [this](const TorExitInfo& info) {
        // Tor may still be building its first circuits: try again quietly.
        if (!info.answered && ++attempts <= kMaxRetries) {
            // With kMaxRetries at 9, a check makes at most 10 probes. Retries stop at the first
            // answered result, whether the exit is Tor or not.
            QTimer::singleShot(retryDelay(), Qt::CoarseTimer, this, [this] { probe(); });
            return;
        }
        exit = info;
        probing = false;
        Q_EMIT exitChecked(info);

        QString status;
        if (info.answered && info.isTor) {
            status = I18n::tr(QStringLiteral("torbar.ok")).arg(info.ip);
            if (!info.country.isEmpty()) status += QStringLiteral(" (") + info.country + QLatin1Char(')');
        } else if (info.answered) {
            status = I18n::tr(QStringLiteral("torbar.nottor"));
        } else {
            status = I18n::tr(QStringLiteral("torbar.fail")).arg(info.error);
        }
        // Fades in only when the text changes, so repeating the same result does not flash.
        if (status != text()) {
            setText(status);
            Motion::fadeIn(this, 180);
        }
    });
}

void OnionStatusLine::readCircuit(const QString& host)
{
    if (reading) return;
    reading = true;
    Q_EMIT circuitBusy();
    // Only a confirmed Tor exit's IP is passed; otherwise the string is empty.
    const QString checkIp = exit.answered && exit.isTor ? exit.ip : QString();
    TorControl::queryCircuit(this, host, checkIp, [this](const TorControl::Circuit& read) {
        reading = false;
        circuit = read;
        // Unknown readings are logged to stderr with their error text.
        if (!read.known) std::fprintf(stderr, "Vesk: circuit unknown: %s\n", read.error.toLocal8Bit().constData());
        Q_EMIT circuitRead(read);
    });
}
