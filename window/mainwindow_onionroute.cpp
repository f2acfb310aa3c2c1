#include "window/mainwindow.h"

#include "tor/torsocksport.h"
#include "ui/i18n.h"
#include "ui/motion.h"
#include "window/onionroutepanel.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

namespace {

int& probeRetryDelay()
{
    static int ms = 3000;
    return ms;
}

} // namespace

void MainWindow::setTorProbeRetryDelay(int ms)
{
    probeRetryDelay() = ms;
}

void MainWindow::checkTorStatus()
{
    if (!tor || torProbing) return;
    torProbing = true;
    torProbeAttempts = 0;
    torStatusLabel->setText(I18n::tr(QStringLiteral("torbar.checking")));
    runTorProbe();
}

void MainWindow::showOnionRoute()
{
    if (routePanel) {
        if (routePanel->isVisible()) {
            routePanel->hide();
            return;
        }
        // The click on the button that just closed the popup must not reopen it.
        if (QDateTime::currentMSecsSinceEpoch() - routePanel->lastHiddenAt() < 250) return;
    } else {
        routePanel = new OnionRoutePanel(tor, this);
        routePanel->onRefresh = [this] { checkTorStatus(); };
        routePanel->onTurnOff = [this] { onionizeCurrentTab(); };
        routePanel->onOpenCheckPage = [this] { createTabView()->load(TorExitProbe::checkPage()); };
        if (lastExit.at.isValid()) routePanel->setExitInfo(lastExit);
        if (lastCircuit.at.isValid()) routePanel->setCircuit(lastCircuit);
    }
    routePanel->popupBelow(onionBtn);
}

void MainWindow::runTorProbe()
{
    if (!torNetwork) torNetwork = makeTorNetwork(this, kTorSocksPort);
    probeTorExit(torNetwork, [this](const TorExitInfo& info) {
        // Tor may still be building its first circuits: try again quietly.
        if (!info.answered && ++torProbeAttempts <= 9) {
            QTimer::singleShot(probeRetryDelay(), Qt::CoarseTimer, this, [this] { runTorProbe(); });
            return;
        }
        lastExit = info;
        torProbing = false;
        if (routePanel) routePanel->setExitInfo(info);
        readCircuit();

        if (!torStatusLabel) return;
        QString text;
        if (info.answered && info.isTor) {
            text = I18n::tr(QStringLiteral("torbar.ok")).arg(info.ip);
            if (!info.country.isEmpty()) text += QStringLiteral(" (") + info.country + QLatin1Char(')');
        } else if (info.answered) {
            text = I18n::tr(QStringLiteral("torbar.nottor"));
        } else {
            text = I18n::tr(QStringLiteral("torbar.fail")).arg(info.error);
        }
        if (text != torStatusLabel->text()) {
            torStatusLabel->setText(text);
            Motion::fadeIn(torStatusLabel, 180);
        }
    });
}

void MainWindow::readCircuit()
{
    if (!tor || circuitReading) return;
    circuitReading = true;
    if (routePanel) routePanel->setCircuitBusy();

    QString host;
    if (QWebEngineView* view = currentView()) {
        const QUrl url = view->url();
        if (url.scheme().startsWith(QLatin1String("http"))) host = url.host(QUrl::FullyDecoded);
    }
    const QString checkIp = lastExit.answered && lastExit.isTor ? lastExit.ip : QString();
    TorControl::queryCircuit(this, host, checkIp, [this](const TorControl::Circuit& circuit) {
        circuitReading = false;
        lastCircuit = circuit;
        if (!circuit.known)
            std::fprintf(stderr, "Vesk: circuit unknown: %s\n", circuit.error.toLocal8Bit().constData());
        if (routePanel) routePanel->setCircuit(circuit);
    });
}
