/*
 * Serves scripted HTTP responses to the browser under test, both as a plain server and as its
 * proxy. TlsCapableServer makes every accepted connection an SSL socket, which can start as plain
 * HTTP and switch to TLS after a CONNECT, or at once when tlsAtOnce is set. Bytes collect per
 * socket in pending until a whole request is there. Each request is then logged, emitted and
 * answered from routes keyed by host and path. A response can stop part way and be held in stalled
 * until finishStalled() or dropStalled().
 */
#include "testhttpserver.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <utility>

void TlsCapableServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    // A descriptor that cannot be adopted is dropped without a connection being queued.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            auto* ssl = qobject_cast<QSslSocket*>(socket);
            // Direct TLS needs both tlsAtOnce and a certificate from enableTls(); otherwise the
            // socket stays plain until a CONNECT.
            if (tlsAtOnce && tlsReady && ssl) {
                ssl->setSslConfiguration(tls);
                ssl->startServerEncryption();
                secureSockets.insert(socket);
            }
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Removing the socket from every map keeps later lookups from touching a deleted
                // socket.
                pending.remove(socket);
                stalled.remove(socket);
                secureSockets.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

TestHttpServer::~TestHttpServer()
{
    // The sockets outlive our members; their last signals must not reach us.
    for (QTcpSocket* socket : server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

bool TestHttpServer::listen(quint16 port, const QHostAddress& address)
{
    return server.listen(address, port);
}

bool TestHttpServer::enableTls(const QStringList& hosts)
{
    QTemporaryDir dir;
    if (!dir.isValid()) return false;
    QStringList names;
    for (const QString& h : hosts)
        names << QStringLiteral("DNS:") + h;
    QProcess openssl;
    // A self-signed certificate valid for two days, named after the first host and listing every
    // host as a DNS name, e.g. {"a.test","b.test"} gives "subjectAltName=DNS:a.test,DNS:b.test".
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + hosts.value(0), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + names.join(QLatin1Char(',')), QStringLiteral("-keyout"),
                   dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return false;
    QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return false;
    const QSslCertificate cert(certFile.readAll(), QSsl::Pem);
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    if (cert.isNull() || key.isNull()) return false;
    // Certificate and key are held in memory, so the temporary folder can be removed when this
    // returns.
    tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert);
    tls.setPrivateKey(key);
    // Clients are not asked for certificates.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tlsReady = true;
    return true;
}

void TestHttpServer::route(const QByteArray& host, const QByteArray& path, const Response& response)
{
    // Hosts are lowercased and paths kept as given; host "*" serves any host that has no route of
    // its own.
    routes.insert(host.toLower() + ' ' + path, response);
}

void TestHttpServer::route(const QByteArray& host, const QByteArray& path, const QByteArray& html)
{
    Response r;
    r.body = html;
    route(host, path, r);
}

bool TestHttpServer::sawHost(const QByteArray& host) const
{
    // Logged hosts are always lowercase, so a mixed-case argument never matches.
    for (const Request& r : log)
        if (r.host == host) return true;
    return false;
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = pending[socket];
    buffer += socket->readAll();
    // Loops because one read may hold several pipelined requests, or the rest of a request begun
    // in an earlier read.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        QByteArray target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Without Content-Length the body is empty; a body that has not fully arrived leaves the
        // buffer for the next read.
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < headerEnd + 4 + length) return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        auto* ssl = qobject_cast<QSslSocket*>(socket);
        // After the 200 reply the same socket starts a TLS handshake; later requests on it arrive
        // decrypted and are marked secure. A target of "a.test:443" is logged with host "a.test".
        if (request.method == "CONNECT" && tlsReady && ssl) {
            const int colon = target.lastIndexOf(':');
            request.host = (colon > 0 ? target.left(colon) : target).toLower();
            request.path = target;
            request.viaProxy = true;
            log << request;
            socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
            ssl->setSslConfiguration(tls);
            ssl->startServerEncryption();
            secureSockets.insert(socket);
            continue;
        }
        request.secure = secureSockets.contains(socket);
        if (target.startsWith("http://") || target.startsWith("ws://")) {
            const QUrl url(QString::fromLatin1(target));
            request.viaProxy = true;
            request.host = url.host().toLatin1().toLower();
            request.path = url.path(QUrl::FullyEncoded).toLatin1();
            if (url.hasQuery()) request.path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
            if (request.path.isEmpty()) request.path = "/";
        } else {
            QByteArray host = request.headers.value("host");
            const int colon = host.lastIndexOf(':');
            // The port is cut from the Host header unless the header ends with "]", so
            // "a.test:8080" gives "a.test" and a bare "[::1]" stays whole.
            if (colon > 0 && !host.endsWith(']')) host.truncate(colon);
            request.host = host.toLower();
            request.path = target;
        }
        log << request;
        Q_EMIT requestReceived(request);
        answer(socket, request);
    }
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    QByteArray path = request.path;
    const int q = path.indexOf('?');
    // The query is ignored for lookup, so "/x?y=1" uses the route for "/x".
    if (q >= 0) path.truncate(q);
    auto it = routes.constFind(request.host + ' ' + path);
    if (it == routes.constEnd()) it = routes.constFind("* " + path);

    Response response;
    if (it != routes.constEnd()) {
        response = *it;
        // A route with basicAuth demands exactly those credentials in a Basic authorization
        // header; any other request gets a 401 with a challenge instead.
        if (!response.basicAuth.isEmpty() &&
            request.headers.value("authorization") != "Basic " + response.basicAuth.toBase64()) {
            response = Response();
            response.status = 401;
            response.body = "sign in";
            response.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"test\"")));
        }
    } else {
        response.status = 404;
        response.body = "not found";
        response.contentType = "text/plain";
    }
    // The reason phrase is always "X".
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // Without a length, the body ends when the connection closes.
    if (response.unknownLength)
        out += "Connection: close\r\n";
    else
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    QByteArray body = response.body;
    bool close = response.unknownLength;
    // For example, a 10-byte body with stallAfter 4 sends 4 bytes and holds back 6, or with
    // closeAtStall sends 4 bytes and then closes.
    if (response.stallAfter >= 0 && response.stallAfter < body.size()) {
        if (response.closeAtStall)
            close = true;
        else
            stalled.insert(socket, {body.mid(response.stallAfter), response.unknownLength});
        body.truncate(response.stallAfter);
    }
    socket->write(out + body);
    // A held socket stays open so the rest of its body can still be sent.
    if (close && !stalled.contains(socket)) socket->disconnectFromHost();
}

void TestHttpServer::finishStalled()
{
    // The map is emptied before writing, so each held response is finished only once.
    const QHash<QTcpSocket*, Held> held = std::exchange(stalled, {});
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        it.key()->write(it->rest);
        // Connections whose length was unknown are closed to mark the end of the body.
        if (it->closeAfter) it.key()->disconnectFromHost();
    }
}

void TestHttpServer::dropStalled()
{
    const QList<QTcpSocket*> sockets = std::exchange(stalled, {}).keys();
    // Aborting resets the connection without sending the held bytes.
    for (QTcpSocket* socket : sockets)
        socket->abort();
}
