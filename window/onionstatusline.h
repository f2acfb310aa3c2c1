#pragma once

#include "tor/torcontrol.h"
#include "tor/torexitprobe.h"

#include <QLabel>

class QNetworkAccessManager;

// The status line of an Onionize window: it checks through Tor's SOCKS port
// which exit the window's traffic leaves from, retrying quietly while Tor
// builds its first circuits, and shows the outcome. It also reads the circuit
// in use, so that a route panel opened later starts from the last results.
class OnionStatusLine : public QLabel
{
    Q_OBJECT
public:
    OnionStatusLine(quint16 socksPort, QWidget* parent);

    // Starts an exit check, unless one is running.
    void checkExit();
    // Reads the circuit that carries traffic to `host` (empty for none), unless
    // a reading is running.
    void readCircuit(const QString& host);

    const TorExitInfo& lastExit() const { return exit; }
    const TorControl::Circuit& lastCircuit() const { return circuit; }

    // Tests shorten the pause between failed exit checks.
    static void setRetryDelay(int ms);

Q_SIGNALS:
    void exitChecked(const TorExitInfo& info);
    void circuitBusy();
    void circuitRead(const TorControl::Circuit& circuit);

private:
    void probe();

    const quint16 socksPort;
    QNetworkAccessManager* network = nullptr;
    TorExitInfo exit;
    TorControl::Circuit circuit;
    bool probing = false;
    int attempts = 0;
    bool reading = false;
};
