#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>

class ElementHiding;
class QUrl;
class QWebChannel;
class QWebEnginePage;

// Element hiding for one page: before each top-level navigation it installs a
// page script for the new site that applies the site's rules at document
// start, and it answers that script's batches of class and id names with the
// generic rules they key. It lives as long as its page and talks to the
// script through a web channel in a world of its own, out of the site's reach.
class ElementHider : public QObject
{
    Q_OBJECT
public:
    // `rules` gives the rules in use, or null while hiding is off.
    ElementHider(QWebEnginePage* page, std::function<const ElementHiding*()> rules);

    // Call before the page's main frame goes to `url`.
    void prepare(const QUrl& url);
    // The script for a page on `host`, at `url` (encoded; may be empty); empty when nothing is hidden there.
    static QString pageScript(const ElementHiding& rules, const QByteArray& host, const QByteArray& url = {});

    // From the page: generic rules for these names (".class", "#id") not sent before.
    Q_INVOKABLE QString styleFor(const QStringList& names);

private:
    QWebEnginePage* page = nullptr;
    std::function<const ElementHiding*()> rules;
    QWebChannel* channel = nullptr;
    QByteArray host;
    bool generic = false;
    QSet<QByteArray> sent;
};
