#pragma once

#include <initializer_list>
#include <utility>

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

// A push button of the window's bars, named for the theme and for re-texting,
// with the text of a key and the pointing hand.
QPushButton* namedButton(QWidget* parent, const char* objectName, const char* textKey);

// Gives the labels and buttons under `parent` named in `texts` (object name,
// key) the text of their key again, after a change of language.
void retext(QWidget* parent, std::initializer_list<std::pair<const char*, const char*>> texts);

} // namespace DialogKit
