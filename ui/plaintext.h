#pragma once

#include <QString>

class QMessageBox;

// Texts that come from outside (paths, file names, relay nicknames, Tor's
// replies) shown as the characters they are: a name such as "<b>x</b>" must
// never turn into markup. Qt guesses the format of labels, message boxes and
// tool tips unless told.
namespace PlainText {

// Shows the box's text and informative text as plain text; call after both are set.
void showBoxPlain(QMessageBox& box);

// A tool tip that shows the text literally, line breaks and indents kept.
QString toolTip(const QString& text);

} // namespace PlainText
