#include "tor/torcontrol.h"

#include "storage/cryptobox.h"
#include "tor/controlsession.h"
#include "tor/torintegrity.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <openssl/crypto.h>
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

// One short-lived, read-only conversation with Tor per query: the socket, the
// peer check, the cookie and the time limit here; what is said in
// ControlSession.

constexpr int kSessionLimitMs = 8000;
constexpr int kCookieReadLimit = 64;

// The cookie file's bytes (at most 64), read without a buffer of Qt's that
// would keep a copy; empty when it cannot be read.
QByteArray readCookie(const QString& path)
{
    QByteArray cookie;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return cookie;
    char buf[kCookieReadLimit];
    int size = 0;
    while (size < kCookieReadLimit) {
        const ssize_t n = ::read(fd, buf + size, size_t(kCookieReadLimit - size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += int(n);
    }
    ::close(fd);
    cookie = QByteArray(buf, size);
    OPENSSL_cleanse(buf, sizeof buf);
    return cookie;
}

class Session : public QObject
{
public:
    Session(QObject* context, const QString& tabHost, const QString& checkIp, CircuitCallback callback)
        : m_context(context), m_callback(std::move(callback)), m_socket(new QLocalSocket(this)),
          m_session(
              tabHost, checkIp, [this](const QByteArray& line) { writeLine(line); },
              [this](const Circuit& result) { finish(result); })
    {
        connect(m_socket, &QLocalSocket::connected, this, [this] { onConnected(); });
        connect(m_socket, &QLocalSocket::readyRead, this, [this] { m_session.receive(m_socket->readAll()); });
        connect(m_socket, &QLocalSocket::errorOccurred, this, [this] {
            m_session.fail(m_session.isAuthenticated() ? Failure::Other : Failure::NoSocket, m_socket->errorString());
        });
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_session.fail(Failure::Other, QStringLiteral("control port did not answer in time")); });
        if (context) {
            connect(context, &QObject::destroyed, this, [this] {
                m_callback = nullptr;
                m_session.fail(Failure::Other, QString());
            });
        }
        QTimer::singleShot(0, this, [this] { start(); });
    }

private:
    void start()
    {
        if (m_session.isFinished()) return;
        if (!m_context) {
            // Nobody to deliver to: end at once instead of talking to Tor.
            m_callback = nullptr;
            return m_session.fail(Failure::Other, QString());
        }
        const QString path = socketPath();
        struct stat st
        {
        };
        if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return m_session.fail(Failure::NoSocket, QStringLiteral("no control socket at %1").arg(path));
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
            return m_session.fail(Failure::NotVerified,
                                  QStringLiteral("%1 is not a socket owned by this user").arg(path));
        m_timer.start(kSessionLimitMs);
        m_socket->connectToServer(path, QIODevice::ReadWrite);
    }

    void onConnected()
    {
        if (m_session.isFinished()) return;
        const qintptr fd = m_socket->socketDescriptor();
        struct ucred peer
        {
        };
        socklen_t len = sizeof peer;
        if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
            return m_session.fail(Failure::NotVerified, QStringLiteral("cannot read the peer of the control socket"));
        // Ties every answer to the verified executable, whoever made the socket file.
        if (peer.uid != ::getuid() || !TorIntegrity::runningBinaryMatches(peer.pid)) {
            return m_session.fail(
                Failure::NotVerified,
                QStringLiteral("control socket is held by pid %1, not the verified bundled Tor").arg(peer.pid));
        }
        m_session.setTorPid(peer.pid);
        QByteArray cookie = readCookie(cookiePath());
        m_session.authenticate(cookie);
        CryptoBox::wipe(cookie);
    }

    // Straight to the socket while Qt holds nothing unsent: Qt's write buffer
    // would keep a copy of the cookie line that nothing can wipe.
    void writeLine(const QByteArray& line)
    {
        qsizetype done = 0;
        const qintptr fd = m_socket->socketDescriptor();
        if (fd >= 0 && m_socket->bytesToWrite() == 0) {
            while (done < line.size()) {
                const ssize_t n = ::send(int(fd), line.constData() + done, size_t(line.size() - done), MSG_NOSIGNAL);
                if (n > 0)
                    done += n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;
            }
        }
        if (done < line.size()) m_socket->write(line.constData() + done, line.size() - done);
    }

    void finish(const Circuit& result)
    {
        m_timer.stop();
        m_socket->abort();
        deleteLater();
        const CircuitCallback callback = std::move(m_callback);
        m_callback = nullptr;
        if (callback && m_context) callback(result);
    }

    QPointer<QObject> m_context;
    CircuitCallback m_callback;
    QLocalSocket* m_socket;
    QTimer m_timer;
    ControlSession m_session;
};

} // namespace

void queryCircuit(QObject* context, const QString& tabHost, const QString& checkIp, CircuitCallback callback)
{
    new Session(context, tabHost, checkIp, std::move(callback));
}

} // namespace TorControl
