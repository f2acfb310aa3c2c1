#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The first push button below root whose text or tool tip is exactly the given one.
QPushButton* buttonWithText(QWidget* root, const QString& text);
QPushButton* buttonWithTip(QWidget* root, const QString& tip);

// The first label below root whose text is exactly the given one.
QLabel* labelWithText(QWidget* root, const QString& text);
