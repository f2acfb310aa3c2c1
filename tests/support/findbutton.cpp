#include "tests/support/findbutton.h"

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
