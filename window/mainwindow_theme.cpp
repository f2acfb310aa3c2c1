/*
 * Reapplies the current theme to the window, the profile's page script and each open web view, and
 * runs a toggle script in built-in qrc pages.
 */
#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "ui/theme.h"

#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

void MainWindow::applyTheme()
{
    setStyleSheet(Theme::qss(Theme::styleSheet(QStringLiteral(":/styles/window.qss"))));
    Theme::installPageScript(profile.webProfile);
    Theme::refresh(this);
    // tabs can be null, and then only the window and profile are themed.
    if (!tabs) return;
    for (int i = 0; i < tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(tabs->widget(i));
        if (!view) continue;
        view->page()->setBackgroundColor(Theme::pageBase());
        view->setStyleSheet(Theme::qss(Theme::styleSheet(QStringLiteral(":/styles/webview.qss"))));
        // Only built-in pages get the toggle script, run in the application world, which page
        // scripts cannot see.
        if (view->url().scheme() == QLatin1String("qrc"))
            view->page()->runJavaScript(Theme::pageToggleScript(), QWebEngineScript::ApplicationWorld);
    }
}
