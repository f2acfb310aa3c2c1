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

// text itself when it has at most `limit` characters (what a reader counts as
// one: a surrogate pair or a letter with its combining marks), else its first
// `keep` characters, trimmed, followed by "...".
QString clipped(const QString& text, int limit, int keep);

} // namespace PlainText
