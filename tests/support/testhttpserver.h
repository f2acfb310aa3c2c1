#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 that also acts as the engine's HTTP
// proxy: requests in absolute form ("GET http://site.test/ HTTP/1.1") are
// answered from the same routes, so pages on made-up hosts such as site.test
// load without DNS. Every request is logged.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray host; // lower case, without port
        QByteArray path; // path and query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        bool viaProxy = false;
    };

    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return server.serverPort(); }

    // Answers host + path (path without query); host "*" matches any host.
    void route(const QByteArray& host, const QByteArray& path, const Response& response);
    void route(const QByteArray& host, const QByteArray& path, const QByteArray& html);

    QList<Request> requests() const { return log; }
    bool sawHost(const QByteArray& host) const;
    void clearLog() { log.clear(); }

Q_SIGNALS:
    void requestReceived(const TestHttpServer::Request& request);

private:
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer server;
    QHash<QByteArray, Response> routes;
    QHash<QTcpSocket*, QByteArray> pending;
    QList<Request> log;
};
