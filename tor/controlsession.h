#pragma once

#include "tor/circuitquery.h"
#include "tor/controlreply.h"
#include "tor/torcontrol.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The conversation of one circuit query with Tor's control port, without the
// socket: bytes from Tor go in, command lines and one result come out. Only
// AUTHENTICATE and the GETINFO queries are ever sent, one at a time, and
// nothing taken from Tor's replies is sent back unless it passed
// CircuitQuery::isFingerprint or CircuitQuery::isIPv4.
class ControlSession
{
public:
    // A whole command line, CR LF included. The session wipes its own copy
    // after the call, so a writer that keeps the bytes must copy them.
    using Writer = std::function<void(const QByteArray& line)>;
    // Called once, when the session ends; the session sends nothing after it.
    using Finisher = std::function<void(const TorControl::Circuit& result)>;

    ControlSession(const QString& tabHost, const QString& checkIp, Writer writer, Finisher finisher);

    // Starts with the control cookie (32 bytes); anything else fails with Auth.
    void authenticate(const QByteArray& cookie);
    // Bytes as they arrive; lines may be split across calls or several in one.
    void receive(const QByteArray& bytes);
    // Ends the session with this failure unless it has ended already.
    void fail(TorControl::Failure kind, const QString& text);

    void setTorPid(qint64 pid) { m_circuit.torPid = pid; }
    bool isAuthenticated() const { return m_authenticated; }
    bool isFinished() const { return m_finished; }
    // Commands sent and not yet answered; never more than one.
    int pendingCount() const { return int(m_pending.size()); }

private:
    using Handler = std::function<void(const ControlReply&)>;

    void send(const QByteArray& command, Handler handler);
    void finish();
    void readCircuits();
    void nextRelay();
    void chooseCircuit();
    void nextCountry();

    QString m_tabHost;
    QString m_checkIp;
    Writer m_writer;
    Finisher m_finisher;
    QByteArray m_buffer;
    ControlReplyReader m_reader;
    QList<Handler> m_pending;
    bool m_authenticated = false;
    bool m_finished = false;
    TorControl::Circuit m_circuit;

    QList<CircuitQuery::RawCircuit> m_circuits;
    QStringList m_streams;
    QHash<QString, TorControl::Hop> m_relays;
    QStringList m_relayQueue;
    QHash<QString, QString> m_countries;
    QStringList m_countryQueue;
};
