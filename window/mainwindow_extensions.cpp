#include "window/mainwindow.h"

// The extension button and its menu; both stay inert until extensions can be
// installed in a window.

void MainWindow::showExtensionMenu() {}
void MainWindow::updateExtensionButton() {}
