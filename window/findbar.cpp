/*
 * Builds a row of label, search field and previous, next and close buttons, and runs every search
 * through `currentView`, so it searches whichever view that callback returns at the moment or does
 * nothing when it returns null. Typing, Return and the buttons all end in `findText` on that view.
 * `open` slides the bar in, arms the window's Escape shortcut and searches; `dismiss` slides it
 * out, disarms Escape and clears the highlight. `reload` reads the bar's visibility and the
 * "motionHiding" property, so text changes search only while the bar is open and not sliding
 * closed.
 */
#include "window/findbar.h"

#include "ui/i18n.h"
#include "ui/motion.h"
#include "window/dialogkit.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWebEnginePage>
#include <QWebEngineView>

FindBar::FindBar(std::function<QWebEngineView*()> currentView_, QWidget* window)
    : QWidget(window), currentView(std::move(currentView_))
{
    // The object names here and on the label and buttons are also the keys that `retranslate` uses
    // to find the widgets again.
    setObjectName(QStringLiteral("findBar"));
    // The window's sheet paints the bar's background by its name.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* label = new QLabel(I18n::tr(QStringLiteral("find")), this);
    label->setObjectName(QStringLiteral("findLabel"));
    edit = new QLineEdit(this);
    edit->setPlaceholderText(I18n::tr(QStringLiteral("find.placeholder")));
    QPushButton* prevBtn = DialogKit::namedButton(this, "findPrevBtn", "find.prev");
    QPushButton* nextBtn = DialogKit::namedButton(this, "findNextBtn", "find.next");
    auto* closeBtn = new QPushButton(QStringLiteral("✕"), this);
    closeBtn->setFixedWidth(36);
    closeBtn->setCursor(Qt::PointingHandCursor);
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(edit), static_cast<QWidget*>(prevBtn),
                       static_cast<QWidget*>(nextBtn), static_cast<QWidget*>(closeBtn)})
        row->addWidget(w);
    hide();

    // The shortcut belongs to the parent window with window context, so it fires wherever focus is
    // in that window; it starts disabled and only `open` enables it.
    escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    escape->setEnabled(false);
    connect(escape, &QShortcut::activated, this, &FindBar::dismiss);
    connect(edit, &QLineEdit::returnPressed, this, &FindBar::findNext);
    // Each edit searches anew, so the highlight follows the typing; `reload` ignores it while the
    // bar is hidden.
    connect(edit, &QLineEdit::textChanged, this, &FindBar::reload);
    connect(nextBtn, &QPushButton::clicked, this, &FindBar::findNext);
    connect(prevBtn, &QPushButton::clicked, this, &FindBar::findPrev);
    connect(closeBtn, &QPushButton::clicked, this, &FindBar::dismiss);
}

void FindBar::open()
{
    Motion::slideOpen(this, 140);
    escape->setEnabled(true);
    edit->setFocus(Qt::ShortcutFocusReason);
    edit->selectAll();
    reload();
}

void FindBar::dismiss()
{
    // A second dismiss, such as Escape after the close button, returns here without searching
    // again.
    if (!isVisible()) return;
    Motion::slideClose(this, 140);
    escape->setEnabled(false);
    // The empty text takes the highlight off the page.
    if (QWebEngineView* view = currentView()) view->findText(QString());
}

void FindBar::reload()
{
    // The bar is still visible while it slides closed; a true "motionHiding" property stops the
    // search then, so the highlight `dismiss` cleared is not put back.
    if (!isVisible() || property("motionHiding").toBool()) return;
    if (QWebEngineView* view = currentView()) view->findText(edit->text());
}

void FindBar::findNext()
{
    // Calling `findText` again with the same text moves on to the next match.
    if (QWebEngineView* view = currentView()) view->findText(edit->text());
}

void FindBar::findPrev()
{
    if (QWebEngineView* view = currentView()) view->findText(edit->text(), QWebEnginePage::FindBackward);
}

void FindBar::retranslate()
{
    edit->setPlaceholderText(I18n::tr(QStringLiteral("find.placeholder")));
    // The close button shows only a symbol, so it has no entry here.
    DialogKit::retext(this, {{"findLabel", "find"}, {"findNextBtn", "find.next"}, {"findPrevBtn", "find.prev"}});
}
