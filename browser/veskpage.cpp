#include "browser/veskpage.h"

#include "browser/addressinput.h"
#include "browser/elementhider.h"
#include "browser/elementhiding.h"
#include "browser/profileflags.h"
#include "compat/qt64compat.h"

#include <QTimer>

VeskPage::VeskPage(QWebEngineProfile* profile, const ProfileFlags* flags_, QObject* parent)
    : QWebEnginePage(profile, parent), flags(flags_)
{
    Qt64Compat::refuseFeaturePermissions(this);
    if (flags) {
        hider = new ElementHider(
            this, [this]() -> const ElementHiding* { return hidingWanted ? ElementHiding::process() : nullptr; });
    }
}

VeskPage::~VeskPage() = default;

QString VeskPage::searchQuery(const QUrl& url)
{
    const QStringList parts = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString& part : parts) {
        if (!part.startsWith(QLatin1String("q="))) continue;
        QString value = part.mid(2);
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(value.toUtf8()).trimmed();
    }
    return QString();
}

QWebEnginePage* VeskPage::createWindow(WebWindowType)
{
    return newWindow ? newWindow() : nullptr;
}

bool VeskPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (url.scheme() == QLatin1String("vesk")) return handleVeskLink(url, type, isMainFrame);
    const bool accepted = !flags || !flags->httpsOnly || upgradeToHttps(url, type, isMainFrame);
    // The new site's hiding rules must be in place before its document starts.
    if (accepted && isMainFrame && hider) {
        // Only web pages get hiding rules. Asking for them waits until the
        // list is read, which must not hold up a built-in page such as the
        // first window's new tab.
        const QString scheme = url.scheme();
        hidingWanted = flags->filterOn && flags->hideElements &&
                       (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        hider->prepare(url);
    }
    return accepted;
}

bool VeskPage::handleVeskLink(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Only the built-in pages may use vesk: links; a web site's link to
    // vesk://unlock does nothing.
    if (!isMainFrame || this->url().scheme() != QLatin1String("qrc")) return false;
    // And only their own links and forms. While a bookmark pin's web address
    // loads, the page still reads qrc, yet a redirect from that server is the
    // server's word, not the user's.
    if (type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted) return false;
    const QString host = url.host();
    if (host == QLatin1String("search")) {
        const QString text = searchQuery(url);
        if (!text.isEmpty()) QTimer::singleShot(0, this, [this, text] { Q_EMIT searchRequested(text); });
    } else if (host == QLatin1String("onionize")) {
        QTimer::singleShot(0, this, [this] { Q_EMIT onionizeRequested(); });
    } else if (host == QLatin1String("unlock")) {
        QTimer::singleShot(0, this, [this] { Q_EMIT unlockRequested(); });
    }
    return false;
}

bool VeskPage::upgradeToHttps(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const bool ownUpgrade = url == pendingUpgrade;
    if (ownUpgrade) pendingUpgrade.clear();
    if (type != NavigationTypeRedirect && !ownUpgrade) upgradedInChain.clear();
    if (url.scheme() != QLatin1String("http")) return true;

    // A frame cannot be upgraded without reloading the whole page; refuse it.
    if (!isMainFrame) return false;
    // The server sent us back from https to the address we upgraded: show it once.
    if (type == NavigationTypeRedirect && upgradedInChain.contains(url)) return true;

    const QUrl secure = AddressInput::upgradedToHttps(url);
    upgradedInChain.insert(url);
    pendingUpgrade = secure;
    setUrl(secure);
    return false;
}
