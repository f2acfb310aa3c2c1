/*
 * Builds one settings row: a stretching column holding a plain-text title and an optional
 * description, beside a vertically centred SwitchBox. A left-button release inside the row flips
 * that switch, so the whole row acts as its target.
 */
#include "ui/togglerow.h"

#include "ui/switchbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

ToggleRow::ToggleRow(const QString& titleText, const QString& description, QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(16);

    text = new QVBoxLayout;
    text->setSpacing(2);
    title = new QLabel(titleText, this);
    title->setObjectName(QStringLiteral("rowTitle"));
    // Rows also show extension names and descriptions: never read them as markup.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    text->addWidget(title);
    if (!description.isEmpty()) {
        auto* desc = new QLabel(description, this);
        desc->setObjectName(QStringLiteral("rowDesc"));
        desc->setTextFormat(Qt::PlainText);
        desc->setWordWrap(true);
        text->addWidget(desc);
    }
    row->addLayout(text, 1);

    toggle = new SwitchBox(this);
    // The switch shows no text of its own, so it takes the row's title as its accessible name.
    toggle->setAccessibleName(titleText);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
}

void ToggleRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the row's rect, so pressing and then dragging off the row does
    // nothing. A disabled switch lets the event pass on to QWidget untouched.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && toggle->isEnabled()) {
        toggle->toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
