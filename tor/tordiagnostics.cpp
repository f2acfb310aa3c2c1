#include "tor/tordiagnostics.h"

#include "app/processentry.h"
#include "tor/torcontrol.h"
#include "tor/torintegrity.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

} // namespace

namespace TorDiagnostics {

int bundleReport()
{
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    print(TorIntegrity::describe(result) + QLatin1Char('\n'));
    const QString info = TorIntegrity::bakedBundleInfo();
    if (!info.isEmpty()) print(QStringLiteral("Baked bundle info:\n") + info + QLatin1Char('\n'));

    QString detail;
    const TorIntegrity::PortState state = TorIntegrity::socksPortState(result, &detail);
    print(QStringLiteral("SOCKS 127.0.0.1:") + QString::number(VeskVersion::kTorSocksPort) + QStringLiteral(": ") +
          TorIntegrity::portStateWord(state) +
          (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')) + QLatin1Char('\n'));

    const QString socket = TorControl::socketPath();
    const bool present = !socket.isEmpty() && QFileInfo::exists(socket);
    print(QStringLiteral("Control socket ") + socket + QStringLiteral(": ") +
          (present ? QStringLiteral("present") : QStringLiteral("absent")) + QLatin1Char('\n'));
    std::fflush(stdout);
    return result.status == TorIntegrity::Status::Passed ? 0 : 1;
}

int circuitReport(const QString& host, const QString& checkAddress)
{
    Q_UNUSED(host);
    Q_UNUSED(checkAddress);
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    if (result.status != TorIntegrity::Status::Passed) {
        print(TorIntegrity::describe(result) + QLatin1Char('\n'));
        std::fflush(stdout);
        return 1;
    }
    print(QStringLiteral("circuit unknown: reading circuits is not available in this build\n"));
    std::fflush(stdout);
    return 1;
}

} // namespace TorDiagnostics
