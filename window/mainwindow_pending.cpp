#include "window/mainwindow.h"

// Hooks whose features have not landed yet. Each feature moves its functions
// out of here into its own mainwindow_<feature>.cpp.

void MainWindow::setupShortcuts() {}
void MainWindow::updateZoomLabel() {}
void MainWindow::toggleMute() {}
void MainWindow::findNext() {}
void MainWindow::findPrev() {}
void MainWindow::reloadFind() {}
void MainWindow::hideFindBar() {}
void MainWindow::showExtensionMenu() {}
void MainWindow::updateExtensionButton() {}
void MainWindow::showSettings() {}
void MainWindow::checkTorStatus() {}
void MainWindow::showOnionRoute() {}
