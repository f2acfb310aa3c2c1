/*
 * Tests how the browser handles downloads, at two levels. Data-driven cases call the DownloadFiles
 * helpers directly: progress text, name cleaning and picking an unused name. End-to-end cases
 * start from a page load, go through the web engine's download request, and end at a row in the
 * window's download bar and a file on disk. A local TestHttpServer on the proxy port serves every
 * site.test route, and init stores the download folder in settings before each test opens its
 * window. Tests then poll row texts of the form "name · state", and can stall a response part-way
 * to watch progress before finishing, cancelling or dropping it.
 */
#include "browser/browserprofile.h"
#include "window/downloadfiles.h"
#include "window/mainwindow.h"

#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Separator between a file name and its state in every row text, as in "a.txt · done".
const QString kDot = QStringLiteral(" · ");

// Passes the Content-Disposition header through byte for byte, so cases can hand the browser raw
// or hostile headers; with an attachment disposition the engine saves the response instead of
// showing it.
TestHttpServer::Response attachment(const QByteArray& disposition, const QByteArray& body)
{
    TestHttpServer::Response r;
    r.contentType = "application/octet-stream";
    r.body = body;
    r.headers.append({"Content-Disposition", disposition});
    return r;
}

TestHttpServer::Response namedFile(const QByteArray& name, const QByteArray& body)
{
    // The name goes between the quotes with no escaping, so callers pass only plain names.
    return attachment("attachment; filename=\"" + name + "\"", body);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A marker instead of an empty array on failure, so a missing file never equals an expected
    // empty body and the failure output shows why.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Texts in row order, so one comparison checks both the number and the order of rows.
QStringList rowTexts(QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class TestDownloads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void progressIsWholePercentOrKibibytes_data();
    void progressIsWholePercentOrKibibytes();
    void cleansServerNames_data();
    void cleansServerNames();
    void findsUnusedName_data();
    void findsUnusedName();

    void nullRequestDoesNothing();
    void rowsStackAndReopenHiddenBar();
    void rowFollowsProgressToItsOutcome_data();
    void rowFollowsProgressToItsOutcome();
    void failedDownloadsSayFailed_data();
    void failedDownloadsSayFailed();
    void hostileNamesStayInsideFolder_data();
    void hostileNamesStayInsideFolder();
    void sameNameNeverOverwrites();

private:
    // A shown window; its download bar and list.
    void openWindow();
    // Only starts the load; the download runs asynchronously, so callers wait for its row with
    // QTRY macros.
    void startDownload(const QString& path);

    // Serves every site.test request the browser makes during these tests.
    TestHttpServer proxy;
    // Valid for the whole run; each test's download folder lives inside it, so checks on this
    // directory see anything written beside the folder.
    QTemporaryDir root;
    QString folder; // the download folder, inside `root`
    // Created by openWindow and deleted in cleanup; bar and list are its children and are only
    // valid while it lives.
    MainWindow* window = nullptr;
    QWidget* bar = nullptr;
    QListWidget* list = nullptr;
};

void TestDownloads::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    QVERIFY(root.isValid());
    // Only a path here; init deletes it before each test, and tests that list it create it
    // themselves.
    folder = root.filePath(QStringLiteral("downloads"));
    // The page openWindow loads first, so each download starts from a loaded site.test page.
    proxy.route("site.test", "/", "<html><body>start</body></html>");
    proxy.route("site.test", "/a.txt", namedFile("a.txt", "first"));
    proxy.route("site.test", "/b.txt", namedFile("b.txt", "second"));
    proxy.route("site.test", "/c.txt", namedFile("c.txt", "third"));
}

void TestDownloads::init()
{
    // Returns true when the folder does not exist, so the first test passes too; every test starts
    // with an empty download folder.
    QVERIFY(QDir(folder).removeRecursively());
    // Saved before any test constructs its window.
    VaultFixture::saveSettings([this](VeskSettings& s) { s.downloadDir = folder; });
}

void TestDownloads::cleanup()
{
    // Releases connections still held by stalled responses before the window goes, so a test that
    // fails mid-download leaves nothing for the next one.
    proxy.dropStalled();
    delete window;
    window = nullptr;
}

void TestDownloads::openWindow()
{
    window = new MainWindow(false, false);
    window->show();
    // The first page must finish loading before the bar, found by the object name "downloadBar",
    // and its list are looked up.
    QVERIFY(WebTest::waitForLoad(window->currentView()));
    bar = window->findChild<QWidget*>(QStringLiteral("downloadBar"));
    QVERIFY(bar);
    list = bar->findChild<QListWidget*>();
    QVERIFY(list);
    window->currentView()->load(QUrl(QStringLiteral("http://site.test/")));
    QVERIFY(WebTest::waitForLoad(window->currentView()));
}

void TestDownloads::startDownload(const QString& path)
{
    // The path is appended to the host as is, so it must begin with "/".
    window->currentView()->load(QUrl(QStringLiteral("http://site.test") + path));
}

// With no usable total (negative or zero) the text is whole kibibytes rounded down, so 2047 bytes
// gives "1 KB", with no digit grouping; with a total it is whole percent rounded down, so 999 of
// 1000 gives "99%".
void TestDownloads::progressIsWholePercentOrKibibytes_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown, nothing yet") << qint64(0) << qint64(-1) << "0 KB";
    QTest::newRow("unknown, under 1 KiB") << qint64(1023) << qint64(-1) << "0 KB";
    QTest::newRow("unknown, 1 KiB") << qint64(1024) << qint64(0) << "1 KB";
    QTest::newRow("unknown, truncated") << qint64(2047) << qint64(-1) << "1 KB";
    QTest::newRow("unknown, no grouping") << qint64(5000) * 1024 << qint64(-1) << "5000 KB";
    QTest::newRow("known, truncated") << qint64(999) << qint64(1000) << "99%";
    QTest::newRow("known, all in") << qint64(1000) << qint64(1000) << "100%";
    QTest::newRow("known, none") << qint64(0) << qint64(1000) << "0%";
    // A total of 4 GiB lies beyond the 32-bit int range; 3 bytes of it must still read 0%.
    QTest::newRow("known, past 2 GiB") << qint64(3) << qint64(4) * 1024 * 1024 * 1024 << "0%";
    // 6 GiB of 8 GiB gives 75%; received times 100 only fits in 64 bits here.
    QTest::newRow("known, large") << qint64(6) * 1024 * 1024 * 1024 << qint64(8) * 1024 * 1024 * 1024 << "75%";
}

void TestDownloads::progressIsWholePercentOrKibibytes()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(DownloadFiles::progressText(received, total), text);
}

// The cases expect either kind of slash to become "_" and leading dots and blanks to be stripped.
// For example "../../.bashrc" becomes ".._.._.bashrc" and then "_.._.bashrc". A name left empty
// becomes "download".
void TestDownloads::cleansServerNames_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "report 2024.pdf"
                           << "report 2024.pdf";
    QTest::newRow("inner dots kept") << "archive.tar.gz"
                                     << "archive.tar.gz";
    QTest::newRow("parent folders") << "../../.bashrc"
                                    << "_.._.bashrc";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "_etc_passwd";
    QTest::newRow("backslashes") << "..\\..\\evil.exe"
                                 << "_.._evil.exe";
    QTest::newRow("hidden") << ".profile"
                            << "profile";
    QTest::newRow("dots and blanks first") << " . .x"
                                           << "x";
    QTest::newRow("dot dot") << ".."
                             << "download";
    QTest::newRow("dot") << "."
                         << "download";
    QTest::newRow("empty") << ""
                           << "download";
    // Control characters are dropped, not replaced, so "a\nb\tc\x01.txt" becomes "abc.txt".
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.txt") << "abc.txt";
    QTest::newRow("unicode kept") << QStringLiteral("Übersicht 报告.txt") << QStringLiteral("Übersicht 报告.txt");
}

void TestDownloads::cleansServerNames()
{
    QFETCH(QString, suggested);
    QFETCH(QString, name);
    QCOMPARE(DownloadFiles::safeName(suggested), name);
}

// The cases expect the first name whose path exists in no form (file, folder, dangling link) and
// is not in taken. The counter goes before the first dot, so "x.tar.gz" gives "x (1).tar.gz", or
// at the end when there is no dot. Percent signs stay literal.
void TestDownloads::findsUnusedName_data()
{
    QTest::addColumn<QStringList>("present"); // files; "link:" makes a dangling link, "dir:" a folder
    QTest::addColumn<QStringList>("taken");   // names other downloads are writing
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("free") << QStringList() << QStringList() << "a.txt"
                          << "a.txt";
    QTest::newRow("file there") << QStringList{"a.txt"} << QStringList() << "a.txt"
                                << "a (1).txt";
    QTest::newRow("next free number") << QStringList{"a.txt", "a (1).txt"} << QStringList() << "a.txt"
                                      << "a (2).txt";
    QTest::newRow("being written") << QStringList() << QStringList{"a.txt"} << "a.txt"
                                   << "a (1).txt";
    QTest::newRow("both") << QStringList{"a.txt"} << QStringList{"a (1).txt"} << "a.txt"
                          << "a (2).txt";
    QTest::newRow("dangling link") << QStringList{"link:a.txt"} << QStringList() << "a.txt"
                                   << "a (1).txt";
    QTest::newRow("folder") << QStringList{"dir:a.txt"} << QStringList() << "a.txt"
                            << "a (1).txt";
    QTest::newRow("no extension") << QStringList{"README"} << QStringList() << "README"
                                  << "README (1)";
    QTest::newRow("tar archive") << QStringList{"x.tar.gz"} << QStringList() << "x.tar.gz"
                                 << "x (1).tar.gz";
    QTest::newRow("percent signs") << QStringList{"%1%2.txt"} << QStringList() << "%1%2.txt"
                                   << "%1%2 (1).txt";
}

void TestDownloads::findsUnusedName()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QTemporaryDir dir;
    for (const QString& entry : present) {
        // The link points at "gone", which is never created, so a check that follows the link
        // finds nothing; the name must still count as used.
        if (entry.startsWith(QLatin1String("link:")))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(entry.mid(5))));
        else if (entry.startsWith(QLatin1String("dir:")))
            QVERIFY(QDir(dir.path()).mkdir(entry.mid(4)));
        else
            QVERIFY(QFile(dir.filePath(entry)).open(QIODevice::WriteOnly));
    }
    // Full paths inside dir, not bare names, are what unusedName compares against.
    QSet<QString> takenPaths;
    for (const QString& t : taken)
        takenPaths.insert(dir.filePath(t));
    QCOMPARE(DownloadFiles::unusedName(dir.path(), name, takenPaths), result);
}

void TestDownloads::nullRequestDoesNothing()
{
    openWindow();
    // Fires the profile's signal by hand with a null request; the handler must ignore it, adding
    // no row and leaving the bar hidden.
    Q_EMIT window->browserProfile().webProfile->downloadRequested(nullptr);
    // A fixed wait, since nothing is expected to happen that could be polled for.
    QTest::qWait(300);
    QCOMPARE(list->count(), 0);
    QVERIFY(!bar->isVisible());
}

void TestDownloads::rowsStackAndReopenHiddenBar()
{
    openWindow();
    // The bar stays hidden until the first download.
    QVERIFY(!bar->isVisible());
    startDownload(QStringLiteral("/a.txt"));
    QTRY_VERIFY(bar->isVisible());
    QTRY_COMPARE(rowTexts(list), QStringList{"a.txt" + kDot + "done"});
    startDownload(QStringLiteral("/b.txt"));
    QTRY_COMPARE(rowTexts(list), (QStringList{"a.txt" + kDot + "done", "b.txt" + kDot + "done"}));

    // Hiding keeps the rows; the next download shows the bar again and adds its row below the
    // earlier ones.
    bar->findChild<QPushButton*>(QStringLiteral("dlHide"))->click();
    QTRY_VERIFY(!bar->isVisible());
    startDownload(QStringLiteral("/c.txt"));
    QTRY_VERIFY(bar->isVisible());
    QTRY_COMPARE(rowTexts(list),
                 (QStringList{"a.txt" + kDot + "done", "b.txt" + kDot + "done", "c.txt" + kDot + "done"}));

    // Into the folder of the settings, without a question.
    QCOMPARE(readFile(folder + QStringLiteral("/a.txt")), QByteArray("first"));
    QCOMPARE(readFile(folder + QStringLiteral("/b.txt")), QByteArray("second"));
    QCOMPARE(readFile(folder + QStringLiteral("/c.txt")), QByteArray("third"));
}

void TestDownloads::rowFollowsProgressToItsOutcome_data()
{
    QTest::addColumn<bool>("unknownLength");
    QTest::addColumn<QString>("halfWay");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("known size, finishes") << false << "50%" << false << "done";
    QTest::newRow("unknown size, finishes") << true << "2 KB" << false << "done";
    QTest::newRow("known size, cancelled") << false << "50%" << true << "cancelled";
}

void TestDownloads::rowFollowsProgressToItsOutcome()
{
    QFETCH(bool, unknownLength);
    QFETCH(QString, halfWay);
    QFETCH(bool, cancel);
    QFETCH(QString, outcome);
    // A 6000-byte body that stalls after 3000 bytes holds the row half-way: 50% with a known
    // length, or 3000/1024 rounded down, "2 KB", without one.
    TestHttpServer::Response slow = namedFile("slow.bin", QByteArray(6000, 'x'));
    slow.stallAfter = 3000;
    slow.unknownLength = unknownLength;
    proxy.route("site.test", "/slow.bin", slow);

    openWindow();
    // QPointer clears itself if the engine deletes the request, so the check below catches that
    // instead of touching a dead object.
    QPointer<QWebEngineDownloadRequest> request;
    // The lambda captures locals by reference; tying the connection to this stack object
    // disconnects it when the test returns.
    QObject context;
    connect(window->browserProfile().webProfile, &QWebEngineProfile::downloadRequested, &context,
            [&request](QWebEngineDownloadRequest* r) { request = r; });
    startDownload(QStringLiteral("/slow.bin"));
    QTRY_COMPARE(list->count(), 1);
    QTRY_COMPARE(list->item(0)->text(), "slow.bin" + kDot + halfWay);
    QVERIFY(request);
    QCOMPARE(request->state(), QWebEngineDownloadRequest::DownloadInProgress);
    // Only a finished download ends its row.
    Q_EMIT request->isFinishedChanged();
    // The state is still in progress, so the signal must leave the text unchanged.
    QCOMPARE(list->item(0)->text(), "slow.bin" + kDot + halfWay);

    // Cancelling must end the row as "cancelled"; otherwise the server sends the held-back rest
    // and the row ends "done".
    if (cancel)
        request->cancel();
    else
        proxy.finishStalled();
    QTRY_COMPARE(list->item(0)->text(), "slow.bin" + kDot + outcome);
    // Only a finished download must leave its full body in the folder.
    if (!cancel) QCOMPARE(readFile(folder + QStringLiteral("/slow.bin")), QByteArray(6000, 'x'));
}

void TestDownloads::failedDownloadsSayFailed_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("connection dropped half-way") << true;
    QTest::newRow("server error") << false;
}

void TestDownloads::failedDownloadsSayFailed()
{
    QFETCH(bool, dropped);
    TestHttpServer::Response broken = namedFile("broken.bin", QByteArray(6000, 'x'));
    // Either the connection closes after 3000 bytes, or the server answers with status 500 from
    // the start.
    if (dropped) {
        broken.stallAfter = 3000;
        broken.closeAtStall = true;
    } else {
        broken.status = 500;
    }
    proxy.route("site.test", "/broken.bin", broken);

    openWindow();
    // A download the page is asked for directly, not by navigation, shows the same way.
    window->currentView()->page()->download(QUrl(QStringLiteral("http://site.test/broken.bin")));
    // The engine restarts a broken transfer a few times by itself, asking anew each
    // time, before it gives up: still one download, one row, one name.
    // The engine restarts a broken transfer a few times by itself, asking anew each
    // time, before it gives up: still one download, one row, one name.
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts(list), QStringList{"broken.bin" + kDot + "failed"}, 30000);
    // A failed download leaves no file under its name.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/broken.bin")));
}

void TestDownloads::hostileNamesStayInsideFolder_data()
{
    QTest::addColumn<QByteArray>("disposition");
    // Each disposition tries to put the file outside the folder or make it hidden; the filename*
    // rows percent-encode the same slashes and dots.
    QTest::newRow("parent folders") << QByteArray("attachment; filename=\"../../escape.txt\"");
    QTest::newRow("absolute path") << QByteArray("attachment; filename=\"/tmp/escape.txt\"");
    QTest::newRow("encoded parent folders") << QByteArray("attachment; filename*=UTF-8''..%2F..%2Fescape.txt");
    QTest::newRow("only dots") << QByteArray("attachment; filename=\"..\"");
    QTest::newRow("hidden file") << QByteArray("attachment; filename=\".bashrc\"");
    QTest::newRow("encoded hidden file") << QByteArray("attachment; filename*=UTF-8''%2E%2Fx%2F.bashrc");
}

void TestDownloads::hostileNamesStayInsideFolder()
{
    QFETCH(QByteArray, disposition);
    proxy.route("site.test", "/hostile", attachment(disposition, "payload"));
    // Created before the listing so that the download's own folder is already among the root's
    // entries and the later comparison stays equal.
    QVERIFY(QDir().mkpath(folder));
    const QStringList rootBefore = QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    openWindow();
    startDownload(QStringLiteral("/hostile"));
    QTRY_COMPARE(list->count(), 1);
    QTRY_VERIFY(list->item(0)->text().endsWith(kDot + "done"));

    const QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Exactly one file, not hidden, and the row names the very file written.
    QCOMPARE(files.size(), 1);
    const QString name = files.first();
    QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    QCOMPARE(list->item(0)->text(), name + kDot + "done");
    QCOMPARE(readFile(folder + QLatin1Char('/') + name), QByteArray("payload"));
    // An unchanged root means nothing was written beside or above the download folder.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), rootBefore);
    // Covers the absolute-path case, which would land outside the temporary root.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escape.txt")));
}

void TestDownloads::sameNameNeverOverwrites()
{
    // The user's own a.txt is already there, so both downloads of /a.txt must pick new names and
    // leave it untouched.
    QVERIFY(QDir().mkpath(folder));
    QFile mine(folder + QStringLiteral("/a.txt"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own");
    mine.close();
    // Past the first kilobytes, which the engine reads before it calls this a download.
    const QByteArray slowBody(6000, 's');
    TestHttpServer::Response slow = namedFile("same.bin", slowBody);
    slow.stallAfter = 3000;
    proxy.route("site.test", "/same-slow", slow);
    proxy.route("site.test", "/same-fast", namedFile("same.bin", "fast one"));

    openWindow();
    startDownload(QStringLiteral("/a.txt"));
    QTRY_COMPARE(rowTexts(list), QStringList{"a (1).txt" + kDot + "done"});
    startDownload(QStringLiteral("/a.txt"));
    // value() gives an empty string while the row is missing, so polling continues instead of
    // reading past the end.
    QTRY_COMPARE(rowTexts(list).value(1), "a (2).txt" + kDot + "done");

    // One download still writing its file, another of the same name finishing first.
    startDownload(QStringLiteral("/same-slow"));
    // Waits until the slow download has stalled and has its row, so it already holds "same.bin".
    // The fast one, though it finishes first, must then get "same (1).bin".
    QTRY_COMPARE(proxy.stalledCount(), 1);
    QTRY_COMPARE(list->count(), 3);
    startDownload(QStringLiteral("/same-fast"));
    QTRY_COMPARE(rowTexts(list).value(3), "same (1).bin" + kDot + "done");
    proxy.finishStalled();
    QTRY_COMPARE(rowTexts(list).value(2), "same.bin" + kDot + "done");

    QCOMPARE(readFile(folder + QStringLiteral("/a.txt")), QByteArray("the user's own"));
    QCOMPARE(readFile(folder + QStringLiteral("/a (1).txt")), QByteArray("first"));
    QCOMPARE(readFile(folder + QStringLiteral("/a (2).txt")), QByteArray("first"));
    QCOMPARE(readFile(folder + QStringLiteral("/same.bin")), slowBody);
    QCOMPARE(readFile(folder + QStringLiteral("/same (1).bin")), QByteArray("fast one"));
}

// Supplies main for the test class; the moc include is needed because the Q_OBJECT class is
// defined in this file.
VESK_WEBTEST_MAIN(TestDownloads)
#include "test_downloads.moc"
