#pragma once

#include <QString>

class QLabel;
class QMessageBox;

// What a user reads in a label or tool tip: markup is rendered away when Qt
// takes the text for rich text, so a name like "<b>x</b>" shows only as "x".
namespace ShownText {

QString of(const QLabel* label);
QString ofToolTip(const QString& toolTip);
// The informative text of a message box, as shown.
QString informative(const QMessageBox& box);
QString main(const QMessageBox& box);

} // namespace ShownText
