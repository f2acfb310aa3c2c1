#include "window/bookmarksdialog.h"

#include "storage/bookmarkstore.h"
#include "ui/i18n.h"
#include "window/fitonscreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* makeButton(QWidget* parent, const char* key, QHBoxLayout* row)
{
    auto* button = new QPushButton(I18n::tr(QLatin1String(key)).replace(QLatin1Char('&'), QLatin1String("&&")), parent);
    button->setCursor(Qt::PointingHandCursor);
    row->addWidget(button);
    return button;
}

} // namespace

BookmarksDialog::BookmarksDialog(BookmarkStore& bookmarks_, QWidget* parent) : QDialog(parent), bookmarks(bookmarks_)
{
    setObjectName(QStringLiteral("bookmarksDialog"));
    setModal(true);
    setWindowTitle(I18n::tr(QStringLiteral("bookmarks")));
    fitOnScreen(this, 480, 440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    auto* title = new QLabel(I18n::tr(QStringLiteral("bookmarks")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(title);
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
    QPushButton* add = makeButton(this, "add", addRow);
    column->addLayout(addRow);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    QPushButton* open = makeButton(this, "open", actionRow);
    QPushButton* remove = makeButton(this, "delete", actionRow);
    remove->setObjectName(QStringLiteral("dangerBtn"));
    actionRow->addStretch();
    QPushButton* close = makeButton(this, "close", actionRow);
    column->addLayout(actionRow);

    connect(add, &QPushButton::clicked, this, [this] { addTyped(); });
    connect(open, &QPushButton::clicked, this, [this] { openSelected(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void BookmarksDialog::addTyped()
{
    const QUrl url(urlEdit->text().trimmed(), QUrl::TolerantMode);
    // A bare host name has no scheme and is not taken as an address.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    QString title = titleEdit->text().trimmed();
    if (title.isEmpty()) title = url.host();
    const Bookmark bookmark{title, url.toString()};
    bookmarks.add(bookmark);
    // The store keeps one entry per address; so does the list.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == bookmark.url) return;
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
    Q_EMIT openRequested(QUrl(item->data(Qt::UserRole).toString(), QUrl::TolerantMode));
    accept();
}

void BookmarksDialog::deleteSelected()
{
    QListWidgetItem* item = list->currentItem();
    if (!item) return;
    bookmarks.removeUrl(item->data(Qt::UserRole).toString());
    delete item;
    emptyLabel->setVisible(list->count() == 0);
    Q_EMIT changed();
}
