#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>

class QTcpSocket;

// Hands out QSslSocket connections that start unencrypted, so that a proxy
// connection can switch to TLS after a CONNECT.
class TlsCapableServer : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override;
};

// A small HTTP/1.1 server on 127.0.0.1 that also acts as the engine's HTTP
// proxy: requests in absolute form ("GET http://site.test/ HTTP/1.1") are
// answered from the same routes, so pages on made-up hosts such as site.test
// load without DNS. Every request is logged. With enableTls(), a CONNECT
// through the proxy is answered by this server itself over TLS with a
// throw-away self-signed certificate, so https://site.test pages load too
// (the engine must be told to accept the certificate).
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray host;                      // lower case, without port
        QByteArray path;                      // path and query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        bool viaProxy = false;
        bool secure = false; // arrived over TLS after a CONNECT
    };

    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // "user:password": answer 401 with a Basic challenge until the request carries it.
        QByteArray basicAuth;
        // Send only this many bytes of the body, then hold the connection until
        // finishStalled() or dropStalled(); -1 sends the whole body.
        qint64 stallAfter = -1;
        // With stallAfter: close the connection right after that part instead of
        // holding it, as a server that dies half-way does.
        bool closeAtStall = false;
        // No Content-Length: the size is unknown and the body ends when the server
        // closes the connection.
        bool unknownLength = false;
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // On 127.0.0.1 unless told another address of this machine.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    // Makes a self-signed certificate for the given host names (openssl CLI).
    bool enableTls(const QStringList& hosts);
    // After enableTls(): every connection speaks TLS from its first byte, as
    // an https server does, instead of only after a CONNECT.
    void requireTls() { tlsAtOnce = true; }
    QSslCertificate certificate() const { return tls.localCertificate(); }
    quint16 port() const { return server.serverPort(); }

    // Answers host + path (path without query); host "*" matches any host.
    void route(const QByteArray& host, const QByteArray& path, const Response& response);
    void route(const QByteArray& host, const QByteArray& path, const QByteArray& html);

    QList<Request> requests() const { return log; }
    bool sawHost(const QByteArray& host) const;
    void clearLog() { log.clear(); }

    // Held answers (Response::stallAfter): how many there are, sending the rest
    // of each, or closing their connections half-way.
    int stalledCount() const { return stalled.size(); }
    void finishStalled();
    void dropStalled();

Q_SIGNALS:
    void requestReceived(const TestHttpServer::Request& request);

private:
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    TlsCapableServer server;
    QSslConfiguration tls;
    bool tlsReady = false;
    bool tlsAtOnce = false;
    QSet<QTcpSocket*> secureSockets;
    QHash<QByteArray, Response> routes;
    QHash<QTcpSocket*, QByteArray> pending;
    struct Held
    {
        QByteArray rest;
        bool closeAfter = false;
    };
    QHash<QTcpSocket*, Held> stalled;
    QList<Request> log;
};
