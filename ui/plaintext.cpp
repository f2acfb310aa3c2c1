#include "ui/plaintext.h"

#include <QLabel>
#include <QMessageBox>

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

} // namespace PlainText
