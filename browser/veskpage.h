#pragma once

#include <QSet>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class ElementHider;

struct ProfileFlags;

// The page of every tab: turns the built-in pages' vesk: links into signals
// for the window, upgrades plain-HTTP navigations while the profile's
// httpsOnly flag is on, and opens new windows through a handler the window sets.
class VeskPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // flags belong to the profile and outlive the page.
    VeskPage(QWebEngineProfile* profile, const ProfileFlags* flags, QObject* parent = nullptr);
    ~VeskPage() override;

    // The text a vesk://search address asks for: the first "q" parameter,
    // "+" read as a space, percent-decoded and trimmed.
    static QString searchQuery(const QUrl& url);

    // Makes the page for a new window or tab the web page asked for; without
    // a handler, or when it returns null, nothing opens.
    using NewWindowHandler = std::function<QWebEnginePage*()>;
    void setNewWindowHandler(NewWindowHandler handler) { newWindow = std::move(handler); }

Q_SIGNALS:
    // The vesk: links of the built-in pages. Each is emitted from the event
    // loop, never inside the engine's navigation callback, since the window
    // may open dialogs, start a process or close in answer.
    void searchRequested(const QString& text);
    void onionizeRequested();
    void unlockRequested();

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool handleVeskLink(const QUrl& url, NavigationType type, bool isMainFrame);
    bool upgradeToHttps(const QUrl& url, NavigationType type, bool isMainFrame);

    const ProfileFlags* flags = nullptr;
    NewWindowHandler newWindow;
    ElementHider* hider = nullptr;
    // Whether the navigation being prepared may have hiding rules at all.
    bool hidingWanted = false;
    // http addresses upgraded in the current navigation chain: a server that
    // redirects https back to the same http address gets its page once.
    QSet<QUrl> upgradedInChain;
    QUrl pendingUpgrade;
};
