/*
 * Turns the address bar's text into a load. Text that AddressInput reads as a web address is
 * loaded as that address, and any other text becomes a search URL. The https-only upgrade applies
 * in both cases.
 */
#include "window/mainwindow.h"

#include "browser/addressinput.h"
#include "browser/searchengine.h"
#include "storage/searchtemplate.h"
#include "storage/vesksettings.h"

#include <QLineEdit>
#include <QWebEngineView>

void MainWindow::navigate()
{
    QWebEngineView* view = currentView();
    if (!view) return;
    const QString text = urlBar->text().trimmed();
    if (text.isEmpty()) return;
    QUrl url = AddressInput::webAddress(text);
    // An empty result means the text is not an address, so it is searched.
    if (url.isEmpty()) url = searchUrl(text);
    if (settings.httpsOnly) url = AddressInput::upgradedToHttps(url);
    view->load(url);
}

QString MainWindow::searchTemplate() const
{
    // An anonymous window uses the inherited template whenever there is one.
    if (anon && !SearchEngine::inherited().isEmpty()) return SearchEngine::inherited();
    return SearchEngine::templateFor(settings);
}

QUrl MainWindow::searchUrl(const QString& text) const
{
    QUrl url = SearchEngine::urlFor(searchTemplate(), text);
    // If the template yields no valid URL with a host, the search falls back to
    // SearchTemplate::ddg().
    if (!url.isValid() || url.host().isEmpty()) url = SearchEngine::urlFor(SearchTemplate::ddg(), text);
    return url;
}

void MainWindow::updateAddressBar(const QUrl& url)
{
    if (url.scheme() == QLatin1String("qrc"))
        urlBar->clear();
    else
        urlBar->setText(url.toString(QUrl::RemovePassword));
}

bool MainWindow::httpsOnly() const
{
    return settings.httpsOnly;
}
