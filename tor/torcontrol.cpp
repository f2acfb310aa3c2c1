#include "tor/torcontrol.h"

#include "tor/circuitquery.h"
#include "tor/controlreply.h"
#include "tor/torintegrity.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// sun_path holds 108 bytes including the terminating zero.
constexpr int kMaxSocketPathBytes = 107;

} // namespace

namespace TorControl {

namespace {

// Without a runtime folder there is no data folder, and no path under "/"
// stands in for it.
QString inDataDir(const QString& name)
{
    const QString dir = TorIntegrity::dataDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

} // namespace

QString socketPath()
{
    return inDataDir(QStringLiteral("control.sock"));
}

QString cookiePath()
{
    return inDataDir(QStringLiteral("control_auth_cookie"));
}

QStringList torArguments()
{
    const QString socket = socketPath();
    if (socket.isEmpty() || socket.toLocal8Bit().size() > kMaxSocketPathBytes || socket.contains(QLatin1Char(' ')))
        return {};
    return {QStringLiteral("--ControlPort"),          QStringLiteral("unix:") + socket,
            QStringLiteral("--CookieAuthentication"), QStringLiteral("1"),
            QStringLiteral("--CookieAuthFile"),       cookiePath()};
}

} // namespace TorControl

namespace TorControl {
namespace {

// One short-lived, read-only conversation with Tor per query: peer check,
// cookie authentication, GETINFO requests one at a time, one result.

constexpr int kSessionLimitMs = 8000;
constexpr int kCookieSize = 32;
constexpr int kMaxPendingBytes = 4 << 20;

class Session : public QObject
{
public:
    using Handler = std::function<void(const ControlReply&)>;

    Session(QObject* context, const QString& tabHost, const QString& checkIp, CircuitCallback callback)
        : m_context(context), m_tabHost(tabHost), m_checkIp(checkIp), m_callback(std::move(callback)),
          m_socket(new QLocalSocket(this))
    {
        connect(m_socket, &QLocalSocket::connected, this, [this] { onConnected(); });
        connect(m_socket, &QLocalSocket::readyRead, this, [this] { onReadyRead(); });
        connect(m_socket, &QLocalSocket::errorOccurred, this,
                [this] { fail(m_authenticated ? Failure::Other : Failure::NoSocket, m_socket->errorString()); });
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
        connect(&m_timer, &QTimer::timeout, this,
                [this] { fail(Failure::Other, QStringLiteral("control port did not answer in time")); });
        if (context) {
            connect(context, &QObject::destroyed, this, [this] {
                m_callback = nullptr;
                finish();
            });
        }
        QTimer::singleShot(0, this, [this] { start(); });
    }

private:
    void start()
    {
        if (m_finished) return;
        if (!m_context) {
            // Nobody to deliver to: end at once instead of talking to Tor.
            m_callback = nullptr;
            finish();
            return;
        }
        const QString path = socketPath();
        struct stat st
        {
        };
        if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return fail(Failure::NoSocket, QStringLiteral("no control socket at %1").arg(path));
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
            return fail(Failure::NotVerified, QStringLiteral("%1 is not a socket owned by this user").arg(path));
        m_timer.start(kSessionLimitMs);
        m_socket->connectToServer(path, QIODevice::ReadWrite);
    }

    void onConnected()
    {
        if (m_finished) return;
        const qintptr fd = m_socket->socketDescriptor();
        struct ucred peer
        {
        };
        socklen_t len = sizeof peer;
        if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
            return fail(Failure::NotVerified, QStringLiteral("cannot read the peer of the control socket"));
        // Ties every answer to the verified executable, whoever made the socket file.
        if (peer.uid != ::getuid() || !TorIntegrity::runningBinaryMatches(peer.pid)) {
            return fail(Failure::NotVerified,
                        QStringLiteral("control socket is held by pid %1, not the verified bundled Tor").arg(peer.pid));
        }
        m_circuit.torPid = peer.pid;

        QFile cookieFile(cookiePath());
        QByteArray cookie;
        if (cookieFile.open(QIODevice::ReadOnly)) cookie = cookieFile.read(64);
        if (cookie.size() != kCookieSize)
            return fail(Failure::Auth, QStringLiteral("control cookie missing or malformed"));
        const QByteArray hex = cookie.toHex();
        cookie.fill('\0');
        send(QStringLiteral("AUTHENTICATE ") + QString::fromLatin1(hex), [this](const ControlReply& reply) {
            if (reply.code != 250) return fail(Failure::Auth, QStringLiteral("Tor refused the control cookie"));
            m_authenticated = true;
            readCircuits();
        });
    }

    void send(const QString& command, Handler handler)
    {
        m_pending.append(std::move(handler));
        m_socket->write(command.toLatin1() + "\r\n");
    }

    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        for (;;) {
            if (m_finished) return;
            const int end = m_buffer.indexOf("\r\n");
            if (end < 0) break;
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            const ControlReplyReader::Step step = m_reader.feedLine(line);
            if (step == ControlReplyReader::Step::Error)
                return fail(Failure::Other, QStringLiteral("unexpected control reply"));
            if (step != ControlReplyReader::Step::Complete) continue;
            const ControlReply reply = m_reader.takeReply();
            if (reply.code >= 600 && reply.code <= 699) continue; // asynchronous event
            if (m_pending.isEmpty()) continue;
            const Handler handler = m_pending.takeFirst();
            handler(reply);
        }
        if (m_buffer.size() > kMaxPendingBytes) fail(Failure::Other, QStringLiteral("unexpected control reply"));
    }

    void fail(Failure kind, const QString& text)
    {
        if (m_finished) return;
        m_circuit.known = false;
        m_circuit.failure = kind;
        m_circuit.error = text;
        finish();
    }

    void finish()
    {
        if (m_finished) return;
        m_finished = true;
        m_timer.stop();
        m_circuit.at = QDateTime::currentDateTime();
        CircuitCallback callback = std::move(m_callback);
        m_callback = nullptr;
        const Circuit result = m_circuit;
        m_socket->abort();
        deleteLater();
        if (callback && m_context) callback(result);
    }

    // --- the circuit query ---

    void readCircuits()
    {
        send(QStringLiteral("GETINFO circuit-status"), [this](const ControlReply& reply) {
            if (reply.code != 250)
                return fail(Failure::Other, QStringLiteral("GETINFO circuit-status failed (%1)").arg(reply.code));
            for (const QString& line : reply.values(QStringLiteral("circuit-status")))
                if (auto c = CircuitQuery::usableCircuit(line)) m_circuits << *c;
            send(QStringLiteral("GETINFO stream-status"), [this](const ControlReply& streams) {
                if (streams.code == 250) m_streams = streams.values(QStringLiteral("stream-status"));
                if (m_circuits.isEmpty())
                    return fail(Failure::NoCircuit, QStringLiteral("Tor has no built circuit for web traffic yet"));
                for (const CircuitQuery::RawCircuit& c : std::as_const(m_circuits))
                    for (const QString& fp : c.fingerprints)
                        if (!m_relays.contains(fp) && !m_relayQueue.contains(fp)) m_relayQueue << fp;
                nextRelay();
            });
        });
    }

    void nextRelay()
    {
        while (!m_relayQueue.isEmpty()) {
            const QString fp = m_relayQueue.takeFirst();
            if (!CircuitQuery::isFingerprint(fp)) continue; // never send what Tor did not give as a fingerprint
            send(QStringLiteral("GETINFO ns/id/") + fp, [this, fp](const ControlReply& reply) {
                Hop hop;
                hop.fingerprint = fp;
                if (reply.code == 250) CircuitQuery::readRelay(reply.values(QStringLiteral("ns/id/") + fp), &hop);
                m_relays.insert(fp, hop);
                nextRelay();
            });
            return;
        }
        chooseCircuit();
    }

    void chooseCircuit()
    {
        const CircuitQuery::Choice choice = CircuitQuery::choose(m_circuits, m_streams, m_relays, m_tabHost, m_checkIp);
        const CircuitQuery::RawCircuit& chosen = m_circuits.at(choice.index);
        m_circuit.pick = choice.pick;
        m_circuit.id = chosen.id;
        m_circuit.target = choice.target;
        m_circuit.hops = CircuitQuery::hopsOf(chosen, m_relays);
        if (!chosen.confluxId.isEmpty()) {
            for (int i = 0; i < m_circuits.size(); ++i) {
                if (i != choice.index && m_circuits.at(i).confluxId == chosen.confluxId)
                    m_circuit.legs << CircuitQuery::hopsOf(m_circuits.at(i), m_relays);
            }
        }
        auto queue = [this](const QList<Hop>& hops) {
            for (const Hop& h : hops)
                if (!h.address.isEmpty() && !m_countryQueue.contains(h.address)) m_countryQueue << h.address;
        };
        queue(m_circuit.hops);
        for (const QList<Hop>& leg : std::as_const(m_circuit.legs))
            queue(leg);
        nextCountry();
    }

    void nextCountry()
    {
        while (!m_countryQueue.isEmpty()) {
            const QString address = m_countryQueue.takeFirst();
            if (!CircuitQuery::isIPv4(address)) continue;
            send(QStringLiteral("GETINFO ip-to-country/") + address, [this, address](const ControlReply& reply) {
                if (reply.code == 250) {
                    const QString country =
                        CircuitQuery::countryOf(reply.values(QStringLiteral("ip-to-country/") + address));
                    if (!country.isEmpty()) m_countries.insert(address, country);
                }
                nextCountry();
            });
            return;
        }
        auto fill = [this](QList<Hop>& hops) {
            for (Hop& h : hops)
                if (m_countries.contains(h.address)) h.country = m_countries.value(h.address);
        };
        fill(m_circuit.hops);
        for (QList<Hop>& leg : m_circuit.legs)
            fill(leg);
        m_circuit.known = true;
        finish();
    }

    QPointer<QObject> m_context;
    QString m_tabHost;
    QString m_checkIp;
    CircuitCallback m_callback;
    QLocalSocket* m_socket;
    QTimer m_timer;
    QByteArray m_buffer;
    ControlReplyReader m_reader;
    QList<Handler> m_pending;
    bool m_authenticated = false;
    bool m_finished = false;
    Circuit m_circuit;

    QList<CircuitQuery::RawCircuit> m_circuits;
    QStringList m_streams;
    QHash<QString, Hop> m_relays;
    QStringList m_relayQueue;
    QHash<QString, QString> m_countries;
    QStringList m_countryQueue;
};

} // namespace

void queryCircuit(QObject* context, const QString& tabHost, const QString& checkIp, CircuitCallback callback)
{
    new Session(context, tabHost, checkIp, std::move(callback));
}

} // namespace TorControl
