/*
 * Shows and hides the find bar with a slide, and searches the current view for the bar's text
 * through findText, either forward or backward.
 */
#include "window/mainwindow.h"

#include "ui/motion.h"

#include <QLineEdit>
#include <QShortcut>
#include <QWebEnginePage>
#include <QWebEngineView>

void MainWindow::showFindBar()
{
    Motion::slideOpen(findBar, 140);
    // The Escape shortcut is live only while the bar is open.
    if (findEscape) findEscape->setEnabled(true);
    findEdit->setFocus(Qt::ShortcutFocusReason);
    findEdit->selectAll();
    reloadFind();
}

void MainWindow::hideFindBar()
{
    if (!findBar->isVisible()) return;
    Motion::slideClose(findBar, 140);
    if (findEscape) findEscape->setEnabled(false);
    // The empty text takes the highlight off the page.
    if (QWebEngineView* view = currentView()) view->findText(QString());
}

void MainWindow::reloadFind()
{
    // Skipped while the bar slides shut, so a search started then cannot bring back the highlight
    // that hideFindBar cleared.
    if (!findBar->isVisible() || findBar->property("motionHiding").toBool()) return;
    if (QWebEngineView* view = currentView()) view->findText(findEdit->text());
}

void MainWindow::findNext()
{
    if (QWebEngineView* view = currentView()) view->findText(findEdit->text());
}

void MainWindow::findPrev()
{
    if (QWebEngineView* view = currentView()) view->findText(findEdit->text(), QWebEnginePage::FindBackward);
}
