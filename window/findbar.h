#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QShortcut;
class QWebEngineView;

// The find-in-page bar under the toolbar. It searches whatever view
// `currentView` names at the moment (none while the settings tab is current),
// and arms Escape on its window only while it is open, so pages get their
// Escape key otherwise.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    FindBar(std::function<QWebEngineView*()> currentView, QWidget* window);

    // Slides open, selects the field's text and searches for it.
    void open();
    // Slides closed and takes the highlight off the page.
    void dismiss();
    // Searches again for the field's text while the bar is open and not closing.
    void reload();
    void findNext();
    void findPrev();
    void retranslate();

private:
    std::function<QWebEngineView*()> currentView;
    QLineEdit* edit = nullptr;
    QShortcut* escape = nullptr;
};
