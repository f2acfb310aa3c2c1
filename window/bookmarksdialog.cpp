/*
 * Lists the store's bookmarks. Each item is labelled by its title, or by its URL when it has none,
 * and keeps the URL under Qt::UserRole, which open and delete read back. Adding parses the typed
 * address and writes it to the store before mirroring it in the list. changed follows each add or
 * delete that takes effect; openRequested is emitted and then the dialog closes.
 */
#include "window/bookmarksdialog.h"

#include "storage/bookmarkstore.h"
#include "ui/i18n.h"
#include "window/dialogkit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

BookmarksDialog::BookmarksDialog(BookmarkStore& bookmarks_, QWidget* parent) : QDialog(parent), bookmarks(bookmarks_)
{
    QVBoxLayout* column = DialogKit::frame(this, "bookmarksDialog", "bookmarks", 480, 440);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("dialogList"));
    for (const Bookmark& b : bookmarks.all()) {
        auto* item = new QListWidgetItem(b.title.isEmpty() ? b.url : b.title, list);
        item->setData(Qt::UserRole, b.url);
        item->setToolTip(b.url);
    }
    column->addWidget(list, 1);
    emptyLabel = new QLabel(I18n::tr(QStringLiteral("bm.empty")), this);
    emptyLabel->setObjectName(QStringLiteral("dialogHint"));
    // The hint shows only while the list is empty; addTyped hides it and deleteSelected checks
    // again.
    emptyLabel->setVisible(list->count() == 0);
    column->addWidget(emptyLabel);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    titleEdit = new QLineEdit(this);
    titleEdit->setPlaceholderText(I18n::tr(QStringLiteral("bm.title")));
    addRow->addWidget(titleEdit);
    urlEdit = new QLineEdit(this);
    urlEdit->setPlaceholderText(QStringLiteral("https://"));
    addRow->addWidget(urlEdit, 1);
    QPushButton* add = DialogKit::button(this, "add", addRow);
    column->addLayout(addRow);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    QPushButton* open = DialogKit::button(this, "open", actionRow);
    QPushButton* remove = DialogKit::button(this, "delete", actionRow);
    remove->setObjectName(QStringLiteral("dangerBtn"));
    actionRow->addStretch();
    QPushButton* close = DialogKit::button(this, "close", actionRow);
    column->addLayout(actionRow);

    connect(add, &QPushButton::clicked, this, [this] { addTyped(); });
    connect(open, &QPushButton::clicked, this, [this] { openSelected(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void BookmarksDialog::addTyped()
{
    // Surrounding spaces are trimmed before parsing, so an address pasted with blanks still
    // parses.
    const QUrl url(urlEdit->text().trimmed(), QUrl::TolerantMode);
    // A bare host name has no scheme and is not taken as an address.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    QString title = titleEdit->text().trimmed();
    // An untitled bookmark is named by the host part of its address.
    if (title.isEmpty()) title = url.host();
    // bookmarks.json is no place for a password; the address bar never shows one either.
    const Bookmark bookmark{title, url.toString(QUrl::RemovePassword)};
    bookmarks.add(bookmark);
    // The store keeps one entry per address; so does the list.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == bookmark.url) return;
    // This is reached only for an address not yet listed. For a duplicate, the store still gets
    // the add, but the fields keep their text and changed is not emitted.
    auto* item = new QListWidgetItem(bookmark.title.isEmpty() ? bookmark.url : bookmark.title, list);
    item->setData(Qt::UserRole, bookmark.url);
    item->setToolTip(bookmark.url);
    emptyLabel->hide();
    titleEdit->clear();
    urlEdit->clear();
    Q_EMIT changed();
}

void BookmarksDialog::openSelected()
{
    QListWidgetItem* item = list->currentItem();
    if (!item) return;
    // The URL is read from the item's data, not its label, which may be a title.
    Q_EMIT openRequested(QUrl(item->data(Qt::UserRole).toString(), QUrl::TolerantMode));
    accept();
}

void BookmarksDialog::deleteSelected()
{
    QListWidgetItem* item = list->currentItem();
    if (!item) return;
    bookmarks.removeUrl(item->data(Qt::UserRole).toString());
    // Deleting the item also takes it out of the list widget, so the count below is already one
    // lower.
    delete item;
    emptyLabel->setVisible(list->count() == 0);
    Q_EMIT changed();
}
