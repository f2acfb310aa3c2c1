/*
 * Linear searches over all descendants of root (findChildren is recursive by default) that return
 * the first widget whose text or tool tip equals the string exactly, or null when none does.
 */
#include "tests/support/findbutton.h"

#include <QLabel>
#include <QPushButton>

QPushButton* buttonWithText(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QPushButton* buttonWithTip(QWidget* root, const QString& tip)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->toolTip() == tip) return b;
    return nullptr;
}

QLabel* labelWithText(QWidget* root, const QString& text)
{
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}
