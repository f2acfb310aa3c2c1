#include "window/mainwindow.h"

#include "ui/i18n.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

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
        auto* open = new QAction(I18n::tr(QStringLiteral("open.link")), menu);
        connect(open, &QAction::triggered, this, [this, link] { createTabView()->load(link); });
        auto* copy = new QAction(I18n::tr(QStringLiteral("copy.link")), menu);
        connect(copy, &QAction::triggered, this, [link] { QGuiApplication::clipboard()->setText(link.toString()); });
        menu->insertAction(first, open);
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
