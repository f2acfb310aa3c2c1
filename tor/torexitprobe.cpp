/*
 * Asks the exit-check service, through a Tor SOCKS proxy, which address it sees and whether it is
 * a Tor exit. When it is, Onionoo is then asked for that relay's public details. Both requests
 * share the service roots held in a function-local static, which tests can redirect. Replies are
 * handled on the manager's event loop. Each reply is connected with the manager as context, so the
 * callback is dropped if the manager is destroyed first.
 */
#include "tor/torexitprobe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

const QUrl kExitCheckRoot(QStringLiteral("https://check.torproject.org/"));
const QUrl kOnionooRoot(QStringLiteral("https://onionoo.torproject.org/"));

struct ServiceRoots
{
    QUrl exitCheck = kExitCheckRoot;
    QUrl onionoo = kOnionooRoot;
};

ServiceRoots& roots()
{
    // Shared by the probe, checkPage and the test hook. Every later request uses whatever roots
    // were last set.
    static ServiceRoots value;
    return value;
}

QNetworkRequest torRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Gives up after 15 s without data, so a stalled circuit still ends in a reply with an error.
    request.setTransferTimeout(15000);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/5.0"));
    // Every probe must reach the service afresh; a cached answer would describe an earlier exit.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

QJsonObject jsonObject(QNetworkReply* reply)
{
    // An unparsable or non-object body yields an empty object, so every field read from it falls
    // back to its default.
    return QJsonDocument::fromJson(reply->readAll()).object();
}

void lookUpRelay(QNetworkAccessManager* manager, TorExitInfo info,
                 const std::function<void(const TorExitInfo&)>& callback)
{
    QUrl url = roots().onionoo.resolved(QUrl(QStringLiteral("details")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("search"), info.ip);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("relay"));
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("nickname,country_name,as_name"));
    // Only the first matching relay is used, so one result is enough.
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    url.setQuery(query);
    QNetworkReply* reply = manager->get(torRequest(url));
    // The lambda is mutable because it fills its own copy of info, captured by value from the
    // probe.
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, info, callback]() mutable {
        reply->deleteLater();
        // The relay's details only describe the exit; their failure changes nothing else.
        if (reply->error() == QNetworkReply::NoError) {
            const QJsonArray relays = jsonObject(reply).value(QLatin1String("relays")).toArray();
            if (!relays.isEmpty()) {
                const QJsonObject relay = relays.first().toObject();
                info.nickname = relay.value(QLatin1String("nickname")).toString();
                info.country = relay.value(QLatin1String("country_name")).toString();
                info.asName = relay.value(QLatin1String("as_name")).toString();
            }
        }
        // Reached whether or not Onionoo answered, so the callback runs exactly once per probe.
        callback(info);
    });
}

} // namespace

QNetworkAccessManager* makeTorNetwork(QObject* parent, quint16 port)
{
    auto* manager = new QNetworkAccessManager(parent);
    // Qt's SOCKS5 proxy hands host names to the proxy unresolved.
    manager->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port));
    return manager;
}

void probeTorExit(QNetworkAccessManager* manager, const std::function<void(const TorExitInfo&)>& callback)
{
    const QUrl url = roots().exitCheck.resolved(QUrl(QStringLiteral("api/ip")));
    QNetworkReply* reply = manager->get(torRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, callback] {
        TorExitInfo info;
        info.at = QDateTime::currentDateTime();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            info.error = reply->errorString();
            callback(info);
            return;
        }
        const QJsonObject answer = jsonObject(reply);
        // Set for any reply without a network error, even when the body is not the expected JSON.
        info.answered = true;
        info.isTor = answer.value(QLatin1String("IsTor")).toBool();
        info.ip = answer.value(QLatin1String("IP")).toString();
        // Onionoo is consulted only for a Tor exit with a known address. Otherwise the check's
        // answer is final.
        if (info.isTor && !info.ip.isEmpty())
            lookUpRelay(manager, info, callback);
        else
            callback(info);
    });
}

namespace TorExitProbe {

QUrl checkPage()
{
    return roots().exitCheck;
}

void setServiceRootsForTests(const QUrl& exitCheck, const QUrl& onionoo)
{
    // An empty URL restores the default root for that service.
    roots().exitCheck = exitCheck.isEmpty() ? kExitCheckRoot : exitCheck;
    roots().onionoo = onionoo.isEmpty() ? kOnionooRoot : onionoo;
}

} // namespace TorExitProbe
