/*
 * Links an Onionize window's route panel to its status line. The first click creates the panel,
 * fills it with the last exit and circuit results and subscribes it to later circuit updates.
 * Later clicks toggle it. Exit checks and circuit reads run only in Tor windows.
 */
#include "window/mainwindow.h"

#include "window/onionroutepanel.h"
#include "window/onionstatusline.h"

#include <QDateTime>
#include <QPushButton>
#include <QWebEngineView>

void MainWindow::setTorProbeRetryDelay(int ms)
{
    OnionStatusLine::setRetryDelay(ms);
}

void MainWindow::checkTorStatus()
{
    if (tor) statusLine->checkExit();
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
        // Copies only results whose timestamp is valid, that is, checks that have completed.
        if (statusLine->lastExit().at.isValid()) routePanel->setExitInfo(statusLine->lastExit());
        if (statusLine->lastCircuit().at.isValid()) routePanel->setCircuit(statusLine->lastCircuit());
        connect(statusLine, &OnionStatusLine::circuitBusy, routePanel, &OnionRoutePanel::setCircuitBusy);
        connect(statusLine, &OnionStatusLine::circuitRead, routePanel, &OnionRoutePanel::setCircuit);
    }
    // Both the new panel and a reopened one end up shown below the onion button.
    routePanel->popupBelow(onionBtn);
}

// The circuit of the current tab's site, read after every exit check.
void MainWindow::readCircuit()
{
    if (!tor) return;
    QString host;
    if (QWebEngineView* view = currentView()) {
        const QUrl url = view->url();
        // For any scheme that does not start with "http", the host stays empty, and the status
        // line is asked for the circuit with an empty host.
        if (url.scheme().startsWith(QLatin1String("http"))) host = url.host(QUrl::FullyDecoded);
    }
    statusLine->readCircuit(host);
}
