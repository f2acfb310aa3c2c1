/*
 * Turns the text of labels, tool tips and message boxes into what a user reads, with markup
 * stripped whenever Qt would render the text as rich text.
 */
#include "showntext.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace {

QString rendered(const QString& text, Qt::TextFormat format)
{
    // Rich when the format says so, or when the format is automatic and Qt's guess says so; plain
    // text comes back unchanged.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString labelNamed(const QMessageBox& box, const char* name)
{
    const auto* label = box.findChild<QLabel*>(QLatin1String(name));
    // A missing label gives an empty string.
    return label ? ShownText::of(label) : QString();
}

} // namespace

namespace ShownText {

QString of(const QLabel* label)
{
    return rendered(label->text(), label->textFormat());
}

QString ofToolTip(const QString& toolTip)
{
    // QToolTip guesses the format with Qt::mightBeRichText.
    return rendered(toolTip, Qt::AutoText);
}

QString informative(const QMessageBox& box)
{
    return labelNamed(box, "qt_msgbox_informativelabel");
}

QString main(const QMessageBox& box)
{
    return labelNamed(box, "qt_msgbox_label");
}

} // namespace ShownText
