/*
 * Handles the star toggle for the current page, the bookmarks dialog, and the pinned links written
 * into built-in qrc home pages. The toggle and the dialog first require a non-anonymous window,
 * bookmarks switched on and an unlocked store. After any change they refresh the star icon and the
 * current page's pins. fillHomeBookmarks turns the store into JSON rows and runs kPinsScript on
 * them, and refreshHomePages repeats that for every tab. wipeNow clears cookies and cache at once
 * through the profile's exit wipe.
 */
#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "storage/bookmarkstore.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/theme.h"
#include "window/bookmarksdialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Caps the rows sent to the page, and the "locked" row counts toward it: with a locked store at
// most 15 bookmarks follow it.
constexpr int kMaxPins = 16;
// Longer titles are cut with QString::left, so a 40-character title shows its first 32 characters.
constexpr int kPinTitleLength = 32;

// Rebuilds the pins from the rows as plain text and attributes, never as
// markup. A page without the container is left alone; the pins section is
// shown only while it holds links.
const char kPinsScript[] = R"JS((function (rows) {
  var box = document.getElementById('pins');
  if (!box) return;
  while (box.firstChild) box.removeChild(box.firstChild);
  rows.forEach(function (row, i) {
    var a = document.createElement('a');
    a.setAttribute('href', row.u);
    a.textContent = row.t;
    a.style.animationDelay = (i * 25) + 'ms';
    box.appendChild(a);
  });
  var section = box.closest('.pins');
  if (section) section.hidden = rows.length === 0;
}))JS";

// Only http and https bookmarks become pins; any other scheme is skipped.
bool isWebAddress(const QString& url)
{
    const QString scheme = QUrl(url).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

void MainWindow::toggleBookmark()
{
    QWebEngineView* view = currentView();
    // Anonymous windows never bookmark and show no message, unlike the disabled case below.
    if (!view || anon) return;
    if (!settings.bookmarksEnabled) {
        QMessageBox::information(this, I18n::tr(QStringLiteral("bookmarks")),
                                 I18n::tr(QStringLiteral("bookmarks.off")));
        return;
    }
    // May ask for the vault to be unlocked; if it stays locked, nothing changes.
    if (!bookmarksReady()) return;
    const QUrl url = view->url();
    // Built-in qrc pages such as the home page are never bookmarked.
    if (!url.isValid() || url.scheme() == QLatin1String("qrc")) return;

    const QString text = url.toString();
    // Un-bookmarking removes the stored entries that match the page, also one
    // stored in another encoding of the same address.
    QStringList stored;
    // Each distinct stored string is collected once, so removeUrl is called at most once per
    // string.
    for (const Bookmark& b : bookmarks.all())
        if ((b.url == text || QUrl(b.url) == url) && !stored.contains(b.url)) stored << b.url;
    if (stored.isEmpty()) {
        // Stores the title exactly as the view reports it. An empty title later shows as the URL
        // in the pins.
        bookmarks.add({view->title(), text});
    } else {
        for (const QString& u : stored)
            bookmarks.removeUrl(u);
    }
    updateBookmarkButtons();
    // Updates the pins only if the current view is itself a qrc page; otherwise fillHomeBookmarks
    // returns at once.
    fillHomeBookmarks(view);
}

void MainWindow::updateBookmarkButtons()
{
    // Both buttons must exist before their visibility or icon is touched.
    if (!bookmarkBtn || !bookmarksBtn) return;
    const bool on = settings.bookmarksEnabled && !anon;
    setToolVisible(bookmarkBtn, on);
    setToolVisible(bookmarksBtn, on);
    if (!on) return;
    QWebEngineView* view = currentView();
    const QString text = view ? view->url().toString() : QString();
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
    // A successful unlock is not taken on its own: the store must also report itself unlocked
    // afterwards.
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

    // The dialog's changed signal refreshes the star and the pins of whichever view is current at
    // that moment.
    auto* dialog = new BookmarksDialog(bookmarks, this);
    connect(dialog, &BookmarksDialog::changed, this, [this] {
        updateBookmarkButtons();
        if (QWebEngineView* view = currentView()) fillHomeBookmarks(view);
    });
    // A bookmark opened from the dialog always loads in a new tab.
    connect(dialog, &BookmarksDialog::openRequested, this, [this](const QUrl& url) { createTabView()->load(url); });
    dialog->exec();
    // exec blocks until the dialog closes; deletion is deferred to the event loop after that.
    dialog->deleteLater();
}

void MainWindow::fillHomeBookmarks(QWebEngineView* view)
{
    // Only built-in pages carry the pins container, so any other page returns early.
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
    // The JSON array becomes the script's literal argument, with the titles and URLs as quoted
    // JSON strings.
    const QString json = QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    view->page()->runJavaScript(QLatin1String(kPinsScript) + QLatin1Char('(') + json + QStringLiteral(");"),
                                QWebEngineScript::MainWorld);
}

void MainWindow::refreshHomePages()
{
    if (!tabs) return;
    // Tabs whose widget is not a QWebEngineView are skipped by the cast.
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* view = qobject_cast<QWebEngineView*>(tabs->widget(i))) fillHomeBookmarks(view);
}

void MainWindow::wipeNow()
{
    // Works on a copy, so the window's own exit settings stay as the user set them.
    VeskSettings once = settings;
    once.clearCookiesOnExit = true;
    once.clearCacheOnExit = true;
    profile.wipeOnExit(once);
    QMessageBox::information(this, I18n::tr(QStringLiteral("settings.privacy")), I18n::tr(QStringLiteral("wipe.done")));
}
