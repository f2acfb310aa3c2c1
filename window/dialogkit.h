#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The common frame of the window's list dialogs (passwords, bookmarks): one
// look, set by object names the theme styles.
namespace DialogKit {

// Names, titles and sizes a modal dialog, gives it a column with margins 18 and
// spacing 10, and puts the title label (dialogTitle) at its top.
QVBoxLayout* frame(QDialog* dialog, const char* objectName, const char* titleKey, int width, int height);

// A push button with the text of a key ("&" shown as such) and the pointing
// hand, appended to row.
QPushButton* button(QWidget* parent, const char* textKey, QBoxLayout* row);

} // namespace DialogKit
