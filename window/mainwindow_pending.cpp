#include "window/mainwindow.h"

// Hooks whose features have not landed yet. Each feature moves its functions
// out of here into its own mainwindow_<feature>.cpp.

void MainWindow::showExtensionMenu() {}
void MainWindow::updateExtensionButton() {}
