#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "ui/theme.h"

#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// The window's sheet, written once in the dark theme's colours; Theme::qss
// turns it into the gray or light version.
const char kWindowSheet[] = R"(
QMainWindow, QDialog, QMessageBox, QInputDialog { background: #0e0e0e; color: #ececec; }
QWidget { outline: 0; }
QToolBar { background: #121212; border: 0; border-bottom: 1px solid #1c1c1c; padding: 8px 10px; spacing: 6px; }
QToolBar QToolButton, QToolBar QPushButton { background: transparent; border: 0; border-radius: 10px; padding: 6px;
    color: #e4e4e4; }
QToolBar QToolButton:hover, QToolBar QPushButton:hover { background: #1f1f1f; }
QToolBar QToolButton:pressed, QToolBar QPushButton:pressed { background: #1a1a1a; }
QToolBar QLineEdit { background: #101010; color: #eeeeee; border: 1px solid #2a2a2a; border-radius: 12px;
    padding: 8px 14px; font-size: 13px; selection-background-color: #3a2a12; selection-color: #f0d9a0; }
QToolBar QLineEdit:focus { border-color: #4a4a4a; }
QPushButton#onionBtn { background: #1f1f1f; color: #e8e8e8; border: 1px solid #2c2c2c; border-radius: 10px;
    padding: 7px 14px; }
QPushButton#onionBtn:hover { background: #272727; border-color: #383838; }
QPushButton#onionBtn:checked { background: #3a2a12; color: #f0d9a0; border-color: #5a4320; }
QPushButton#onionBtn:checked:hover { background: #453318; border-color: #6a5230; }
QTabWidget, QTabWidget::pane, QTabBar { background: #0e0e0e; border: 0; }
QTabWidget::tab-bar { left: 8px; }
QTabBar::tab { background: #151515; color: #a8a8a8; padding: 8px 10px 8px 12px; margin: 6px 3px 4px 0;
    border: 1px solid #222222; border-radius: 10px; min-width: 80px; font-size: 12px; }
QTabBar::tab:selected { background: #1f1f1f; color: #f2f2f2; border-color: #2c2c2c; }
QTabBar::tab:hover:!selected { background: #1a1a1a; color: #e0e0e0; }
QTabBar::close-button { image: url(:/icons/close.svg); width: 12px; height: 12px; margin: 0 1px 0 4px;
    border-radius: 6px; }
QTabBar::close-button:hover { background: #2c2c2c; }
QPushButton { background: #1f1f1f; color: #e8e8e8; border: 1px solid #2c2c2c; border-radius: 10px;
    padding: 8px 14px; font-size: 13px; }
QPushButton:hover { background: #272727; border-color: #383838; }
QPushButton:pressed { background: #1a1a1a; }
QPushButton:disabled { color: #5a5a5a; background: #171717; border-color: #212121; }
QPushButton#dangerBtn { color: #f2b8ab; }
QPushButton#dangerBtn:hover { background: #2a1714; border-color: #44231e; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox { background: #101010; color: #eeeeee;
    border: 1px solid #2a2a2a; border-radius: 10px; padding: 8px 12px; font-size: 13px;
    selection-background-color: #3a2a12; selection-color: #f0d9a0; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: #4a4a4a; }
QListWidget, QTreeWidget, QTableWidget { background: #151515; color: #e4e4e4; border: 1px solid #222222;
    border-radius: 12px; padding: 4px; }
QListWidget::item, QTreeWidget::item, QTableWidget::item { padding: 8px 10px; border-radius: 8px; }
QListWidget::item:selected, QTreeWidget::item:selected, QTableWidget::item:selected { background: #3a2a12;
    color: #f0d9a0; }
QListWidget::item:hover:!selected, QTreeWidget::item:hover:!selected, QTableWidget::item:hover:!selected {
    background: #1f1f1f; }
QCheckBox, QLabel { color: #d6d6d6; font-size: 13px; }
QMenu { background: #151515; color: #e8e8e8; border: 1px solid #2a2a2a; border-radius: 10px; padding: 6px; }
QMenu::item { padding: 8px 18px; border-radius: 8px; }
QMenu::item:selected { background: #3a2a12; color: #f0d9a0; }
QMenu::separator { height: 1px; background: #222222; margin: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }
QScrollBar::handle:vertical { background: #2c2c2c; border-radius: 3px; min-height: 40px; }
QScrollBar::handle:vertical:hover { background: #3a3a3a; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QWidget#findBar, QWidget#downloadBar { background: #121212; border-top: 1px solid #1c1c1c;
    border-bottom: 1px solid #1c1c1c; }
QWidget#findBar QLabel, QWidget#downloadBar QLabel { color: #a8a8a8; font-size: 12px; font-weight: 600; }
QWidget#findBar QLineEdit { border-radius: 10px; padding: 6px 12px; }
QMessageBox QLabel { color: #d6d6d6; }
QDialog QLabel#dialogTitle { color: #f0f0f0; font-size: 15px; font-weight: 600; }
QDialog QLabel#dialogHint { color: #8a8a8a; font-size: 12px; }
QToolTip { background: #1a1a1a; color: #e8e8e8; border: 1px solid #2a2a2a; border-radius: 8px; padding: 6px 10px; }
)";

} // namespace

void MainWindow::applyTheme()
{
    setStyleSheet(Theme::qss(QLatin1String(kWindowSheet)));
    Theme::installPageScript(profile.webProfile);
    Theme::refresh(this);
    if (!tabs) return;
    for (int i = 0; i < tabs->count(); ++i) {
        auto* view = qobject_cast<QWebEngineView*>(tabs->widget(i));
        if (!view) continue;
        view->page()->setBackgroundColor(Theme::pageBase());
        view->setStyleSheet(Theme::qss(QStringLiteral("background:#0e0e0e;")));
        if (view->url().scheme() == QLatin1String("qrc"))
            view->page()->runJavaScript(Theme::pageToggleScript(), QWebEngineScript::ApplicationWorld);
    }
}
