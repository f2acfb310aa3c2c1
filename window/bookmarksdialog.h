#pragma once

#include <QDialog>
#include <QUrl>

class BookmarkStore;
class QLabel;
class QLineEdit;
class QListWidget;

// The bookmarks window: lists, adds, opens and deletes bookmarks.
class BookmarksDialog : public QDialog
{
    Q_OBJECT
public:
    BookmarksDialog(BookmarkStore& bookmarks, QWidget* parent);

Q_SIGNALS:
    // A bookmark was added or deleted.
    void changed();
    void openRequested(const QUrl& url);

private:
    void addTyped();
    void openSelected();
    void deleteSelected();

    BookmarkStore& bookmarks;
    QListWidget* list = nullptr;
    QLabel* emptyLabel = nullptr;
    QLineEdit* titleEdit = nullptr;
    QLineEdit* urlEdit = nullptr;
};
