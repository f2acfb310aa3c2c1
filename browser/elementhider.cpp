/*
 * Drives element hiding for one page. The constructor exposes the hider to page scripts through a
 * web channel in the application world. prepare swaps in a new document-creation script, built by
 * pageScript, for each top-level address, and styleFor then answers that script's batches of
 * names. prepare resets the host, generic flag and sent set that styleFor reads, so it must run
 * before the navigation it serves. rules is asked again on every call, so a null answer makes both
 * return nothing.
 */
#include "browser/elementhider.h"

#include "browser/elementhiding.h"
#include "browser/jsstring.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// The name the page script is inserted under, so that prepare can find and remove the previous
// page's copy.
const char kScriptName[] = "vesk-hide";

// An unreadable resource gives an empty string, and the page script is then built without that
// part.
QString resourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

ElementHider::ElementHider(QWebEnginePage* page_, std::function<const ElementHiding*()> rules_)
    : QObject(page_), page(page_), rules(std::move(rules_))
{
    // The page script is inserted into the same application world, so it can reach styleFor under
    // the name "veskHide".
    channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("veskHide"), this);
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
}

void ElementHider::prepare(const QUrl& url)
{
    // Every script under this name is removed first, so the page holds at most one hiding script
    // even after a navigation that installs none.
    QWebEngineScriptCollection& scripts = page->scripts();
    const auto old = scripts.find(QLatin1String(kScriptName));
    for (const QWebEngineScript& script : old)
        scripts.remove(script);
    // Reset before any early return: an empty host makes styleFor answer nothing on pages that get
    // no script, such as non-http schemes.
    sent.clear();
    host.clear();
    generic = false;

    const ElementHiding* hiding = rules ? rules() : nullptr;
    const QString scheme = url.scheme();
    if (!hiding || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return;
    // Lower case, with a trailing dot dropped, so "A.Test." looks up the same rules as "a.test".
    host = url.host(QUrl::FullyEncoded).toLower().toLatin1();
    if (host.endsWith('.')) host.chop(1);
    const QByteArray address = url.toEncoded(QUrl::RemoveFragment);
    const QString source = pageScript(*hiding, host, address);
    if (source.isEmpty()) return;
    // Kept for styleFor, which must not hand generic rules to a page whose exceptions turn them
    // off.
    generic = hiding->hidesGenericOnPage(address, host);

    QWebEngineScript script;
    script.setName(QLatin1String(kScriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    scripts.insert(script);
}

QString ElementHider::pageScript(const ElementHiding& hiding, const QByteArray& host, const QByteArray& url)
{
    // Example: css ".x{display:none!important}\n" with generic false gives the two variable lines,
    // an empty line and the glue. The channel client is added only when generic is true, because
    // only then does the script ask styleFor.
    if (!hiding.hidesOnPage(url, host)) return QString();
    const bool generic = hiding.hidesGenericOnPage(url, host);
    const QString css = ElementHiding::styleSheet(hiding.pageSelectors(host));
    if (css.isEmpty() && !generic) return QString();
    // The page's glue and Qt's channel client are the same for every page: read once.
    static const QString glue = resourceText(QStringLiteral(":/elementhiding.js"));
    static const QString client = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return QStringLiteral("var veskHideCss = %1;\nvar veskHideGeneric = %2;\n")
               .arg(jsString(css), generic ? QStringLiteral("true") : QStringLiteral("false")) +
           (generic ? client : QString()) + QLatin1Char('\n') + glue;
}

QString ElementHider::styleFor(const QStringList& names)
{
    const ElementHiding* hiding = rules ? rules() : nullptr;
    if (!hiding || host.isEmpty() || !generic) return QString();
    QList<QByteArray> fresh;
    // The first batch of a page also brings the generic rules that name no class or id.
    QList<QByteArray> candidates = sent.isEmpty() ? hiding->unkeyedSelectors(host) : QList<QByteArray>();
    candidates += hiding->genericSelectors(host, names);
    for (const QByteArray& selector : candidates) {
        if (sent.contains(selector)) continue;
        sent.insert(selector);
        fresh << selector;
    }
    return ElementHiding::styleSheet(fresh);
}
