#pragma once

#include "tor/torcontrol.h"
#include "tor/torexitprobe.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;
class RouteView;

// The popup under the onion button: where the window's traffic goes, from
// this computer through the Tor relays to the website, with the exit as the
// exit-check service saw it. An anonymous window without Tor shows the direct
// route.
class OnionRoutePanel : public QFrame
{
    Q_OBJECT
public:
    OnionRoutePanel(bool tor, QWidget* parent);

    void setExitInfo(const TorExitInfo& info);
    void setCircuit(const TorControl::Circuit& circuit);
    void setCircuitBusy();
    void refresh();
    void popupBelow(QWidget* anchor);
    void fitToContent();
    void updateTexts();

    qint64 lastHiddenAt() const { return hiddenAt; }
    bool isExitBusy() const { return exitBusy; }
    RouteView* routeView() const { return view; }
    QLabel* noteLabel() const { return note; }

    std::function<void()> onRefresh;
    std::function<void()> onTurnOff;
    std::function<void()> onOpenCheckPage;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTorTexts();
    void updateDirectTexts();

    const bool tor;
    TorExitInfo exit;
    TorControl::Circuit circuit;
    bool exitBusy = false;
    bool circuitBusy = false;
    qint64 hiddenAt = 0;

    QWidget* content = nullptr;
    RouteView* view = nullptr;
    QLabel* note = nullptr;
    QPushButton* refreshBtn = nullptr;
    QPushButton* checkBtn = nullptr;
    QPushButton* offBtn = nullptr;
};
