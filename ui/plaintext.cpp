#include "ui/plaintext.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextBoundaryFinder>

namespace PlainText {

void showBoxPlain(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    // Qt 6.4 leaves the informative label's own format at Qt::AutoText.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

QString toolTip(const QString& text)
{
    // Tool tips have no format setting: escaped rich text is the only way to
    // keep Qt from reading the text as markup.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString clipped(const QString& text, int limit, int keep)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == keep) cut = graphemes.position();
        if (count > limit) return text.left(cut).trimmed() + QStringLiteral("...");
    }
    return text;
}

} // namespace PlainText
