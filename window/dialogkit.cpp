/*
 * Builds the shared parts of the list dialogs and bars from translation keys. frame and button put
 * a dialog together, and namedButton makes bar buttons that callers place themselves. retext finds
 * widgets by object name and applies their keys again after a change of language.
 */
#include "window/dialogkit.h"

#include "ui/i18n.h"
#include "window/fitonscreen.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace DialogKit {

QVBoxLayout* frame(QDialog* dialog, const char* objectName, const char* titleKey, int width, int height)
{
    // The theme's style sheet selects widgets by these object names.
    dialog->setObjectName(QLatin1String(objectName));
    dialog->setModal(true);
    const QString title = I18n::tr(QLatin1String(titleKey));
    dialog->setWindowTitle(title);
    fitOnScreen(dialog, width, height);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    // The translated title appears twice: once as the window title and once as the label at the
    // top of the column.
    auto* label = new QLabel(title, dialog);
    label->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(label);
    return column;
}

QPushButton* button(QWidget* parent, const char* textKey, QBoxLayout* row)
{
    // Doubling "&" stops Qt from reading it as a mnemonic marker, so "Save & close" shows its
    // ampersand instead of underlining a letter.
    auto* b = new QPushButton(I18n::tr(QLatin1String(textKey)).replace(QLatin1Char('&'), QLatin1String("&&")), parent);
    b->setCursor(Qt::PointingHandCursor);
    if (row) row->addWidget(b);
    return b;
}

QPushButton* namedButton(QWidget* parent, const char* objectName, const char* textKey)
{
    // Unlike button, this keeps "&" unescaped and adds the button to no layout.
    auto* b = new QPushButton(I18n::tr(QLatin1String(textKey)), parent);
    b->setObjectName(QLatin1String(objectName));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void retext(QWidget* parent, std::initializer_list<std::pair<const char*, const char*>> texts)
{
    for (const auto& [name, key] : texts) {
        // When no child has the name, the result is null and both casts give null, so that entry
        // is skipped. A widget that is neither a label nor a push button is left unchanged.
        QWidget* w = parent->findChild<QWidget*>(QLatin1String(name));
        if (auto* label = qobject_cast<QLabel*>(w)) label->setText(I18n::tr(QLatin1String(key)));
        if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(I18n::tr(QLatin1String(key)));
    }
}

} // namespace DialogKit
