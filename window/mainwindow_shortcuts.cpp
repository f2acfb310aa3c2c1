/*
 * Binds the window's keyboard shortcuts and implements the zoom, mute, tab-cycling and
 * print-to-PDF actions behind them. Actions on a page resolve currentView when they fire and do
 * nothing when the current tab is not a web view, as with the settings tab. updateZoomLabel
 * refreshes both the zoom text and the mute button, so zoomBy, resetZoom and toggleMute each end
 * by calling it.
 */
#include "window/mainwindow.h"

#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/theme.h"
#include "window/findbar.h"

#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>

namespace {

// Zoom factors stay between 50% and 300%.
constexpr double kMinZoom = 0.5;
constexpr double kMaxZoom = 3.0;

} // namespace

void MainWindow::setupShortcuts()
{
    // Generic over the action, so it takes both lambdas and the wrappers built by onView.
    const auto add = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        // Window scope lets a shortcut fire while focus is in any child, including the web view.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    // Wraps a view member function; the view is looked up at each press, not when the shortcut is
    // made.
    const auto onView = [this](void (QWebEngineView::*act)()) {
        return [this, act] {
            if (QWebEngineView* v = currentView()) (v->*act)();
        };
    };

    add(QKeySequence(QStringLiteral("Ctrl+T")), [this] { createTabView()->load(startPage()); });
    // closeTab ignores an index out of range, so this is harmless with no tabs.
    add(QKeySequence(QStringLiteral("Ctrl+W")), [this] { closeTab(tabs->currentIndex()); });
    add(QKeySequence(QStringLiteral("Ctrl+L")), [this] {
        urlBar->setFocus(Qt::ShortcutFocusReason);
        urlBar->selectAll();
    });
    add(QKeySequence(QStringLiteral("Ctrl+R")), onView(&QWebEngineView::reload));
    add(QKeySequence(QStringLiteral("F5")), onView(&QWebEngineView::reload));
    // The find bar arms Escape itself while it is open.
    add(QKeySequence(QStringLiteral("Ctrl+F")), [this] { showFindBar(); });
    add(QKeySequence(QStringLiteral("Alt+Left")), onView(&QWebEngineView::back));
    add(QKeySequence(QStringLiteral("Alt+Right")), onView(&QWebEngineView::forward));
    add(QKeySequence(QStringLiteral("Ctrl+Tab")), [this] { cycleTab(1); });
    add(QKeySequence(QStringLiteral("Ctrl+Shift+Tab")), [this] { cycleTab(-1); });
    add(QKeySequence(QStringLiteral("Ctrl+Q")), [this] { close(); });
    add(QKeySequence(QStringLiteral("Ctrl+D")), [this] {
        // Bookmark shortcuts do nothing while bookmarks are turned off.
        if (settings.bookmarksEnabled) toggleBookmark();
    });
    add(QKeySequence(QStringLiteral("Ctrl+Shift+B")), [this] {
        if (settings.bookmarksEnabled) showBookmarks();
    });
    // Both Ctrl++ and Ctrl+= zoom in, for keyboards where + sits on the = key.
    add(QKeySequence(QStringLiteral("Ctrl++")), [this] { zoomBy(0.1); });
    add(QKeySequence(QStringLiteral("Ctrl+=")), [this] { zoomBy(0.1); });
    add(QKeySequence(QStringLiteral("Ctrl+-")), [this] { zoomBy(-0.1); });
    add(QKeySequence(QStringLiteral("Ctrl+0")), [this] { resetZoom(); });
    add(QKeySequence(QStringLiteral("Ctrl+Shift+N")), [this] { onionizeCurrentTab(); });
    add(QKeySequence(QStringLiteral("Ctrl+P")), [this] { printToPdf(); });
}

void MainWindow::showFindBar()
{
    findBar->open();
}

void MainWindow::cycleTab(int step)
{
    const int count = tabs->count();
    if (count == 0) return;
    // Adding count keeps the left side non-negative for step ±1: with 5 tabs at index 0 and step
    // -1, (0 - 1 + 5) % 5 = 4, the last tab.
    tabs->setCurrentIndex((tabs->currentIndex() + step + count) % count);
}

void MainWindow::zoomBy(double step)
{
    QWebEngineView* view = currentView();
    if (!view) return;
    // Clamped to the bounds: at 3.0, a step of 0.1 stays at 3.0.
    view->setZoomFactor(qBound(kMinZoom, view->zoomFactor() + step, kMaxZoom));
    updateZoomLabel();
}

void MainWindow::resetZoom()
{
    QWebEngineView* view = currentView();
    if (!view) return;
    view->setZoomFactor(1.0);
    updateZoomLabel();
}

void MainWindow::updateZoomLabel()
{
    QWebEngineView* view = currentView();
    if (!view) {
        // With no web view the label shows the default and the mute button keeps its state.
        zoomLabel->setText(QStringLiteral("100%"));
        return;
    }
    // Truncates toward zero: a factor of 1.5 shows as 150%.
    const int percent = static_cast<int>(std::trunc(view->zoomFactor() * 100));
    zoomLabel->setText(QString::number(percent) + QLatin1Char('%'));

    // The mute button follows the current tab's page, so it is refreshed along with the zoom text.
    const bool muted = view->page()->isAudioMuted();
    muteBtn->setToolTip(I18n::tr(muted ? QStringLiteral("unmute") : QStringLiteral("mute")));
    Theme::setIcon(muteBtn, muted ? QStringLiteral(":/icons/speaker-off.svg") : QStringLiteral(":/icons/speaker.svg"));
}

void MainWindow::toggleMute()
{
    QWebEngineView* view = currentView();
    if (!view) return;
    // Muting is per page, so each tab keeps its own state.
    view->page()->setAudioMuted(!view->page()->isAudioMuted());
    updateZoomLabel();
}

// Writes over the previous print each time; the engine reports the outcome
// only through its signal, and nobody is told.
void MainWindow::printToPdf()
{
    QWebEngineView* view = currentView();
    if (!view) return;
    // A4 portrait with no margins, measured in points.
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                             QPageLayout::Point);
    // Fixed file name in the download directory; empty page ranges print the whole document.
    view->page()->printToPdf(QDir(settings.downloadDir).filePath(QStringLiteral("vesk-print.pdf")), layout,
                             QPageRanges());
}
