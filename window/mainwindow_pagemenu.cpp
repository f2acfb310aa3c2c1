#include "window/mainwindow.h"

#include "ui/i18n.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// A web page can put any address behind a link. A new tab opens web addresses,
// and built-in pages only from a built-in page: qrc:/onionize.html starts
// Onionize, and file: links would open local files from the web.
bool opensInNewTab(const QUrl& link, const QUrl& page)
{
    const QString scheme = link.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("qrc") && page.scheme() == QLatin1String("qrc");
}

} // namespace

QMenu* MainWindow::pageMenu(QWebEngineView* view)
{
    QMenu* menu = view->createStandardContextMenu();
    if (!menu) menu = new QMenu(view);
    // The actions belong to the clicked view, whichever tab is current when they run.
    const QPointer<QWebEngineView> target(view);

    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    const QUrl link = request ? request->linkUrl() : QUrl();
    if (link.isValid() && !link.isEmpty()) {
        QAction* first = menu->actions().value(0);
        if (opensInNewTab(link, view->url())) {
            auto* open = new QAction(I18n::tr(QStringLiteral("open.link")), menu);
            connect(open, &QAction::triggered, this, [this, link] { createTabView()->load(link); });
            menu->insertAction(first, open);
        } else {
            // The engine's own entries load the link as the user's choice too.
            for (const auto action : {QWebEnginePage::OpenLinkInThisWindow, QWebEnginePage::OpenLinkInNewWindow,
                                      QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab,
                                      QWebEnginePage::DownloadLinkToDisk}) {
                QAction* entry = view->pageAction(action);
                if (entry == first) first = nullptr;
                menu->removeAction(entry);
            }
            if (!first) first = menu->actions().value(0);
        }
        auto* copy = new QAction(I18n::tr(QStringLiteral("copy.link")), menu);
        connect(copy, &QAction::triggered, this, [link] { QGuiApplication::clipboard()->setText(link.toString()); });
        menu->insertAction(first, copy);
    }

    QAction* back = menu->addAction(I18n::tr(QStringLiteral("back")));
    connect(back, &QAction::triggered, this, [target] {
        if (target) target->back();
    });
    QAction* reload = menu->addAction(I18n::tr(QStringLiteral("reload")));
    connect(reload, &QAction::triggered, this, [target] {
        if (target) target->reload();
    });
    return menu;
}

void MainWindow::showPageMenu(QWebEngineView* view, const QPoint& pos)
{
    QPointer<QMenu> menu = pageMenu(view);
    menu->exec(view->mapToGlobal(pos));
    // The view (and the menu with it) may have gone while the menu was open.
    if (menu) menu->deleteLater();
}
