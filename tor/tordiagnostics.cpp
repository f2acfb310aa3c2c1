/*
 * Prints the command-line reports for Tor: the bundle check, who holds the SOCKS port and whether
 * the control socket exists, or the circuit found by one control-socket query. bundleReport and
 * circuitReport return the process exit status, 0 only on success. circuitReport runs the
 * application's event loop until the query's callback ends it. circuitText and hopLines turn a
 * Circuit into indented text, one line per hop.
 */
#include "tor/tordiagnostics.h"

#include "tor/torcontrol.h"
#include "tor/torintegrity.h"
#include "tor/torsocksport.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

void print(const QString& text)
{
    // Converts to the locale's 8-bit encoding, so the console shows non-ASCII nicknames or paths
    // as the terminal expects.
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString hopLines(const QList<TorControl::Hop>& hops, const QString& prefix)
{
    QString text;
    for (int i = 0; i < hops.size(); ++i) {
        const TorControl::Hop& hop = hops.at(i);
        // The role comes from the position alone. Three hops give guard, middle, exit. A single
        // hop is labelled guard, because index 0 is tested first. The labels are all six
        // characters wide, so the columns line up.
        const QString role = i == 0                 ? QStringLiteral("guard ")
                             : i == hops.size() - 1 ? QStringLiteral("exit  ")
                                                    : QStringLiteral("middle");
        text += prefix + role + QStringLiteral("  ") + hop.fingerprint + QStringLiteral("  ") +
                orUnknown(hop.nickname) + QStringLiteral("  ") + orUnknown(hop.address) + QStringLiteral("  ") +
                orUnknown(hop.country) + QLatin1Char('\n');
    }
    return text;
}

} // namespace

namespace TorDiagnostics {

int bundleReport()
{
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    print(TorIntegrity::describe(result) + QLatin1Char('\n'));
    const QString info = TorIntegrity::bakedBundleInfo();
    // Only printed when the build baked bundle information in.
    if (!info.isEmpty()) print(QStringLiteral("Baked bundle info:\n") + info + QLatin1Char('\n'));

    QString detail;
    const TorIntegrity::PortState state = TorIntegrity::socksPortState(result, &detail);
    print(QStringLiteral("SOCKS 127.0.0.1:") + QString::number(kTorSocksPort) + QStringLiteral(": ") +
          TorIntegrity::portStateWord(state) +
          (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')) + QLatin1Char('\n'));

    const QString socket = TorControl::socketPath();
    const bool present = !socket.isEmpty() && QFileInfo::exists(socket);
    print(QStringLiteral("Control socket ") + socket + QStringLiteral(": ") +
          (present ? QStringLiteral("present") : QStringLiteral("absent")) + QLatin1Char('\n'));
    std::fflush(stdout);
    // The port and socket lines are informational. Only the integrity result decides the exit
    // status.
    return result.status == TorIntegrity::Status::Passed ? 0 : 1;
}

int circuitReport(const QString& host, const QString& checkAddress)
{
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    // A failed or missing bundle ends the report before any control query, so only a verified Tor
    // is asked.
    if (result.status != TorIntegrity::Status::Passed) {
        print(TorIntegrity::describe(result) + QLatin1Char('\n'));
        std::fflush(stdout);
        return 1;
    }
    // Stays 1 unless the callback reports a known circuit. The lambda writes it by reference while
    // exec() runs, so it must outlive the event loop.
    int status = 1;
    QCoreApplication* app = QCoreApplication::instance();
    TorControl::queryCircuit(app, host, checkAddress, [&status](const TorControl::Circuit& circuit) {
        print(circuitText(circuit));
        std::fflush(stdout);
        if (circuit.known) status = 0;
        // Ends the exec() below with the same status that circuitReport then returns.
        QCoreApplication::exit(status);
    });
    QCoreApplication::exec();
    return status;
}

QString circuitText(const TorControl::Circuit& circuit)
{
    // An unknown circuit prints only its error, with no hop lines.
    if (!circuit.known) return QStringLiteral("circuit unknown: ") + circuit.error + QLatin1Char('\n');
    QString label;
    switch (circuit.pick) {
    case TorControl::Pick::Stream:
        label = QStringLiteral("stream to the host");
        break;
    case TorControl::Pick::ExitMatch:
        label = QStringLiteral("exit matches check");
        break;
    // Pick::None and Pick::Newest share this label.
    default:
        label = QStringLiteral("newest built circuit");
        break;
    }
    if (!circuit.target.isEmpty()) label += QStringLiteral(": ") + circuit.target;
    QString text = QStringLiteral("verified tor pid %1, circuit %2 (%3)\n")
                       .arg(QString::number(circuit.torPid), circuit.id, label);
    text += hopLines(circuit.hops, QStringLiteral("  "));
    // Each conflux leg follows the main hops, indented one level deeper.
    for (const QList<TorControl::Hop>& leg : circuit.legs)
        text += QStringLiteral("  conflux leg:\n") + hopLines(leg, QStringLiteral("    "));
    return text;
}

} // namespace TorDiagnostics
