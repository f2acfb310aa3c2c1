#pragma once

#include <QSet>
#include <QUrl>
#include <QWebEnginePage>

class ElementHider;
class MainWindow;

// The page of every tab: turns the built-in pages' vesk: links into window
// actions, upgrades plain-HTTP navigations when asked to, and opens new
// windows as tabs.
class VeskPage : public QWebEnginePage
{
    Q_OBJECT
public:
    VeskPage(QWebEngineProfile* profile, MainWindow* window, QObject* parent = nullptr);
    ~VeskPage() override;

    // The text a vesk://search address asks for: the first "q" parameter,
    // "+" read as a space, percent-decoded and trimmed.
    static QString searchQuery(const QUrl& url);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool handleVeskLink(const QUrl& url, bool isMainFrame);
    bool upgradeToHttps(const QUrl& url, NavigationType type, bool isMainFrame);

    MainWindow* window = nullptr;
    ElementHider* hider = nullptr;
    // http addresses upgraded in the current navigation chain: a server that
    // redirects https back to the same http address gets its page once.
    QSet<QUrl> upgradedInChain;
    QUrl pendingUpgrade;
};
