// Whether someone can see the window: built-in pages stop their endless
// motion while it is inactive or minimised.

#include "window/mainwindow.h"

#include "window/pagescripts.h"

#include <QEvent>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

bool MainWindow::isPresent() const
{
    return isActiveWindow() && !isMinimized();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) tellPagesPresence();
}

void MainWindow::tellPagesPresence()
{
    if (!tabs) return;
    const QString script = qrcPresenceJs(isPresent());
    for (int i = 0; i < tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(tabs->widget(i));
        // A frozen or discarded page hears it when it is the current tab again.
        if (!view || view->url().scheme() != QLatin1String("qrc")) continue;
        if (view->page()->lifecycleState() == QWebEnginePage::LifecycleState::Active)
            view->page()->runJavaScript(script);
    }
}
