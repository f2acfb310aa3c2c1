// The star button, the bookmarks window and the new-tab page's pins.

#include "storage/bookmarkstore.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

const QString kMaster = QStringLiteral("correct horse");

QString starIcon(MainWindow& w)
{
    return buttonWithTip(&w, QStringLiteral("Bookmark this page"))->property("veskIcon").toString();
}

// The pins as [[href, text], ...], and whether their section shows.
QJsonArray pins(QWebEngineView* view)
{
    const QString json =
        WebTest::runJs(view->page(),
                       QStringLiteral("JSON.stringify(Array.prototype.map.call(document.querySelectorAll('#pins a'), "
                                      "function (a) { return [a.getAttribute('href'), a.textContent, "
                                      "a.children.length]; }))"))
            .toString();
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

bool pinsShown(QWebEngineView* view)
{
    return WebTest::runJs(view->page(), QStringLiteral("!document.querySelector('section.pins').hidden")).toBool();
}

void addPlain(const QList<Bookmark>& list)
{
    BookmarkStore store(VaultFixture::dataDir() + QStringLiteral("/bookmarks.json"));
    for (const Bookmark& b : list)
        QVERIFY(store.add(b));
}

} // namespace

class TestBookmarks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void starTogglesTheCurrentPage();
    void switchedOffBookmarksShowNotice();
    void pinsShowAtMostSixteenWebAddressesAsText();
    void lockedPinsLinkToUnlock();
    void bookmarksWindowAddsOpensAndDeletes();

private:
    TestHttpServer proxy;
    ModalAnswers answers;
};

void TestBookmarks::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    proxy.route("site.test", "/page", "<html><head><title>A page</title></head><body>page</body></html>");
    proxy.route("site.test", "/caf%C3%A9", "<html><head><title>Cafe</title></head><body>cafe</body></html>");
}

void TestBookmarks::init()
{
    answers.clear();
    VaultFixture::resetData();
    VaultFixture::saveSettings([](VeskSettings& s) {
        s.bookmarksEnabled = true;
        s.lockBookmarks = false;
    });
}

void TestBookmarks::starTogglesTheCurrentPage()
{
    MainWindow w(false, false);
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    // The new-tab page is never bookmarked.
    w.toggleBookmark();
    QVERIFY(w.bookmarkStore().all().isEmpty());

    w.currentView()->load(QUrl(QStringLiteral("http://site.test/page")));
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QCOMPARE(starIcon(w), QStringLiteral(":/icons/star.svg"));
    w.toggleBookmark();
    QCOMPARE(w.bookmarkStore().all().size(), 1);
    QCOMPARE(w.bookmarkStore().all().first().title, QStringLiteral("A page"));
    QCOMPARE(w.bookmarkStore().all().first().url, QStringLiteral("http://site.test/page"));
    QCOMPARE(starIcon(w), QStringLiteral(":/icons/star-fill.svg"));
    w.toggleBookmark();
    QVERIFY(w.bookmarkStore().all().isEmpty());
    QCOMPARE(starIcon(w), QStringLiteral(":/icons/star.svg"));

    // Stored in another encoding: the star shows unfilled, yet un-bookmarks the stored entry.
    addPlain({{QStringLiteral("Cafe"), QStringLiteral("http://site.test/caf%C3%A9")}});
    w.currentView()->load(QUrl(QStringLiteral("http://site.test/caf%C3%A9")));
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QVERIFY(w.currentView()->url().toString() != QLatin1String("http://site.test/caf%C3%A9"));
    QCOMPARE(starIcon(w), QStringLiteral(":/icons/star.svg"));
    w.toggleBookmark();
    QVERIFY(w.bookmarkStore().all().isEmpty());
    QVERIFY(answers.seen().isEmpty());
}

void TestBookmarks::switchedOffBookmarksShowNotice()
{
    VaultFixture::saveSettings();
    MainWindow w(false, false);
    w.show();
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QVERIFY(!buttonWithTip(&w, QStringLiteral("Bookmark this page"))->isVisible());
    QVERIFY(!buttonWithTip(&w, QStringLiteral("Bookmarks"))->isVisible());
    QVERIFY(!pinsShown(w.currentView()));
    answers.push(ModalAnswers::ok());
    answers.push(ModalAnswers::ok());
    w.toggleBookmark();
    w.showBookmarks();
    QCOMPARE(answers.seen(), QStringList(2, QStringLiteral("Bookmarks | Turn on Bookmarks in Settings first.")));
}

void TestBookmarks::pinsShowAtMostSixteenWebAddressesAsText()
{
    QList<Bookmark> list;
    list << Bookmark{QStringLiteral("Files"), QStringLiteral("ftp://files.test/")};
    list << Bookmark{QString(40, QLatin1Char('x')), QStringLiteral("https://long.test/")};
    list << Bookmark{QStringLiteral("<b>bold</b><img src=x onerror=alert(1)>"), QStringLiteral("https://markup.test/")};
    list << Bookmark{QString(), QStringLiteral("http://untitled.test/")};
    for (int i = 0; i < 20; ++i)
        list << Bookmark{QStringLiteral("Site %1").arg(i), QStringLiteral("http://s%1.test/").arg(i)};
    addPlain(list);

    MainWindow w(false, false);
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    const QJsonArray shown = pins(w.currentView());
    QCOMPARE(shown.size(), 16);
    QVERIFY(pinsShown(w.currentView()));
    QCOMPARE(shown.at(0).toArray().at(0).toString(), QStringLiteral("https://long.test/"));
    QCOMPARE(shown.at(0).toArray().at(1).toString(), QString(32, QLatin1Char('x')));
    QCOMPARE(shown.at(1).toArray().at(1).toString(),
             QStringLiteral("<b>bold</b><img src=x onerror=alert(1)>").left(32));
    QCOMPARE(shown.at(1).toArray().at(2).toInt(), 0); // text only, no elements
    QCOMPARE(shown.at(2).toArray().at(1).toString(), QStringLiteral("http://untitled.test/"));
    QCOMPARE(shown.at(15).toArray().at(0).toString(), QStringLiteral("http://s12.test/"));

    VaultFixture::saveSettings([](VeskSettings& s) {
        s.bookmarksEnabled = true;
        s.lockBookmarks = false;
        s.showBookmarksOnHome = false;
    });
    MainWindow off(false, false);
    QVERIFY(WebTest::waitForLoad(off.currentView()));
    QVERIFY(pins(off.currentView()).isEmpty());
    QVERIFY(!pinsShown(off.currentView()));
}

void TestBookmarks::lockedPinsLinkToUnlock()
{
    VaultFixture::saveSettings([](VeskSettings& s) { s.bookmarksEnabled = true; });
    {
        MainWindow first(false, false);
        answers.push(ModalAnswers::text(kMaster));
        QVERIFY(first.ensureVaultUnlocked());
        QVERIFY(first.bookmarkStore().add({QStringLiteral("Sealed"), QStringLiteral("https://sealed.test/")}));
    }
    MainWindow w(false, false);
    w.show();
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QVERIFY(w.bookmarkStore().isLocked());
    const QJsonArray locked = pins(w.currentView());
    QCOMPARE(locked.size(), 1);
    QCOMPARE(locked.at(0).toArray().at(0).toString(), QStringLiteral("vesk://unlock"));
    QCOMPARE(locked.at(0).toArray().at(1).toString(), QStringLiteral("Unlock to see bookmarks"));

    // Following the link asks for the master password, then shows the bookmarks.
    answers.clear();
    answers.push(ModalAnswers::text(kMaster));
    const QVariantList box = WebTest::runJs(w.currentView()->page(),
                                            QStringLiteral("(function () { var r = document.querySelector('#pins "
                                                           "a').getBoundingClientRect(); return [r.x + r.width / 2, "
                                                           "r.y + r.height / 2]; })()"))
                                 .toList();
    QCOMPARE(box.size(), 2);
    const QPoint at(box.at(0).toInt(), box.at(1).toInt());
    QWidget* surface = w.currentView()->focusProxy();
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(QTest::qWaitFor([&] { return !w.bookmarkStore().isLocked(); }, 10000));
    QVERIFY(QTest::qWaitFor(
        [&] { return pins(w.currentView()).at(0).toArray().at(0).toString() == QLatin1String("https://sealed.test/"); },
        5000));
    QCOMPARE(answers.seen(), QStringList{QStringLiteral("Vault | Master password")});
    QCOMPARE(w.currentView()->url(), QUrl(QStringLiteral("qrc:/newtab.html")));
}

void TestBookmarks::bookmarksWindowAddsOpensAndDeletes()
{
    addPlain({{QStringLiteral("Files"), QStringLiteral("ftp://files.test/")}});
    MainWindow w(false, false);
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    answers.push([&](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("bookmarksDialog"));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("dialogList"));
        const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
        QLineEdit* title = edits.at(0);
        QLineEdit* url = edits.at(1);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Files"));

        url->setText(QStringLiteral("bare.test"));
        buttonWithText(dialog, QStringLiteral("Add"))->click();
        QCOMPARE(list->count(), 1);
        url->setText(QStringLiteral("  http://site.test/page  "));
        buttonWithText(dialog, QStringLiteral("Add"))->click();
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), QStringLiteral("site.test"));
        QVERIFY(url->text().isEmpty());
        title->setText(QStringLiteral("Again"));
        url->setText(QStringLiteral("http://site.test/page"));
        buttonWithText(dialog, QStringLiteral("Add"))->click();
        QCOMPARE(list->count(), 2);

        list->setCurrentRow(0);
        buttonWithText(dialog, QStringLiteral("Delete"))->click();
        QCOMPARE(list->count(), 1);
        list->setCurrentRow(0);
        buttonWithText(dialog, QStringLiteral("Open"))->click();
    });
    w.showBookmarks();
    QCOMPARE(w.bookmarkStore().all().size(), 1);
    QCOMPARE(w.bookmarkStore().all().first().title, QStringLiteral("site.test"));
    QCOMPARE(w.tabWidget()->count(), 2);
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QCOMPARE(w.currentView()->url(), QUrl(QStringLiteral("http://site.test/page")));
    QVERIFY(answers.unexpected().isEmpty());
}

VESK_WEBTEST_MAIN(TestBookmarks)

#include "test_bookmarks.moc"
