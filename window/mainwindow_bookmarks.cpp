#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "storage/bookmarkstore.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/theme.h"
#include "window/bookmarksdialog.h"
#include "window/pagescripts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

constexpr int kMaxPins = 16;
constexpr int kPinTitleLength = 32;

bool isWebAddress(const QString& url)
{
    const QString scheme = QUrl(url).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

void MainWindow::toggleBookmark()
{
    QWebEngineView* view = currentView();
    if (!view || anon) return;
    if (!settings.bookmarksEnabled) {
        QMessageBox::information(this, I18n::tr(QStringLiteral("bookmarks")),
                                 I18n::tr(QStringLiteral("bookmarks.off")));
        return;
    }
    if (!bookmarksReady()) return;
    const QUrl url = view->url();
    if (!url.isValid() || url.scheme() == QLatin1String("qrc")) return;

    // Stored as the address bar shows it: never with a password.
    const QUrl address = url.adjusted(QUrl::RemovePassword);
    const QString text = address.toString();
    // Un-bookmarking removes the stored entries that match the page, also one
    // stored in another encoding of the same address, or with a password.
    QStringList stored;
    for (const Bookmark& b : bookmarks.all())
        if ((b.url == text || QUrl(b.url).adjusted(QUrl::RemovePassword) == address) && !stored.contains(b.url))
            stored << b.url;
    if (stored.isEmpty()) {
        bookmarks.add({view->title(), text});
    } else {
        for (const QString& u : stored)
            bookmarks.removeUrl(u);
    }
    updateBookmarkButtons();
    fillHomeBookmarks(view);
}

void MainWindow::updateBookmarkButtons()
{
    const bool on = settings.bookmarksEnabled && !anon;
    if (bookmarkKey) bookmarkKey->setEnabled(on);
    if (bookmarksKey) bookmarksKey->setEnabled(on);
    if (!bookmarkBtn || !bookmarksBtn) return;
    setToolVisible(bookmarkBtn, on);
    setToolVisible(bookmarksBtn, on);
    if (!on) return;
    QWebEngineView* view = currentView();
    const QString text = view ? view->url().toString(QUrl::RemovePassword) : QString();
    bool lit = false;
    if (!text.isEmpty()) {
        for (const Bookmark& b : bookmarks.all())
            lit = lit || b.url == text;
    }
    Theme::setIcon(bookmarkBtn, lit ? QStringLiteral(":/icons/star-fill.svg") : QStringLiteral(":/icons/star.svg"));
}

bool MainWindow::bookmarksReady()
{
    if (!bookmarks.isLocked()) return true;
    return ensureVaultUnlocked() && !bookmarks.isLocked();
}

void MainWindow::showBookmarks()
{
    if (anon) return;
    if (!settings.bookmarksEnabled) {
        QMessageBox::information(this, I18n::tr(QStringLiteral("bookmarks")),
                                 I18n::tr(QStringLiteral("bookmarks.off")));
        return;
    }
    if (!bookmarksReady()) return;

    auto* dialog = new BookmarksDialog(bookmarks, this);
    connect(dialog, &BookmarksDialog::changed, this, [this] {
        updateBookmarkButtons();
        if (QWebEngineView* view = currentView()) fillHomeBookmarks(view);
    });
    connect(dialog, &BookmarksDialog::openRequested, this, [this](const QUrl& url) { createTabView()->load(url); });
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::fillHomeBookmarks(QWebEngineView* view)
{
    if (!view || view->url().scheme() != QLatin1String("qrc")) return;
    if (anon || !settings.bookmarksEnabled || !settings.showBookmarksOnHome) return;

    QJsonArray rows;
    if (bookmarks.isLocked())
        rows.append(QJsonObject{{QStringLiteral("u"), QStringLiteral("vesk://unlock")},
                                {QStringLiteral("t"), I18n::tr(QStringLiteral("bookmarks.locked"))}});
    for (const Bookmark& b : bookmarks.all()) {
        if (rows.size() >= kMaxPins) break;
        if (!isWebAddress(b.url)) continue;
        const QString title = b.title.isEmpty() ? b.url : b.title;
        rows.append(QJsonObject{{QStringLiteral("u"), b.url}, {QStringLiteral("t"), title.left(kPinTitleLength)}});
    }
    view->page()->runJavaScript(pinsScript(rows), QWebEngineScript::MainWorld);
}

void MainWindow::refreshHomePages()
{
    if (!tabs) return;
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* view = qobject_cast<QWebEngineView*>(tabs->widget(i))) fillHomeBookmarks(view);
}

void MainWindow::wipeNow()
{
    VeskSettings once = settings;
    once.clearCookiesOnExit = true;
    once.clearCacheOnExit = true;
    profile.wipeOnExit(once);
    QMessageBox::information(this, I18n::tr(QStringLiteral("settings.privacy")), I18n::tr(QStringLiteral("wipe.done")));
}
