/*
 * Runs BrowserProfile's extension support end to end against a local HTTP server that serves a
 * small page for site.test and other.test. The test extension is installed from a folder, a zip
 * and a CRX file, and each install is checked through its content script, popup, storage,
 * switching off and removal. Other cases cover refused installs, overlapping installs, a restart,
 * keyed updates and memory-only profiles. All cases share one profile and one VeskSettings value.
 * An install ends with extensionInstallFinished(id, name, error), and an extension runs only once
 * its id is in settings.enabledExtensions and apply() has been called. cleanup() empties the
 * profile after each case, so every case starts with no extensions.
 */
#include "browser/browserprofile.h"
#include "browser/extensionid.h"
#include "browser/extensionlimits.h"
#include "browser/extensionmanager.h"
#include "storage/privatepaths.h"
#include "storage/vesksettings.h"
#include "tests/support/testenv.h"
#include "tests/support/testhttpserver.h"
#include "tests/support/webtestmain.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

// The unpacked source of the test extension; installs must copy it and never change it.
QString fixture()
{
    return TestEnv::sourceDir() + QStringLiteral("/tests/browser/data/testext");
}

QString packer()
{
    // Folder holding pack.js and its node_modules, run with node to build a CRX from the fixture.
    return TestEnv::sourceDir() + QStringLiteral("/tests/browser/crxpack");
}

// Every file below a folder, as relative paths.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    // Hidden and system files are included so that a dotfile missed by the copy still shows up,
    // and the list is sorted so that iteration order cannot make two equal trees compare unequal.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

QStringList leftoverTempDirs(const QString& prefix)
{
    // Matches folders named prefix + "-" + anything in the system temp folder, for example
    // "testext-…" for testext.zip; an empty list means every unpack folder was removed.
    return QDir(QDir::tempPath()).entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Holds the three arguments of extensionInstallFinished in order; error is empty on success, and
// on a refused install id is empty and name holds the file name.
struct Outcome
{
    QString id, name, error;
};

// Loads a page and waits for it; false when it did not load.
bool load(QWebEnginePage* page, const QUrl& url)
{
    QSignalSpy spy(page, &QWebEnginePage::loadFinished);
    page->load(url);
    // True only when loadFinished arrives within 30 s with ok set; a refused or failed load gives
    // false, which the cases use to prove a URL is not served.
    return spy.wait(30000) && spy.first().first().toBool();
}

// The content script rewrites #target and the extension's style sheet hides #ad; both paragraphs
// start visible with known text.
const char kPage[] = "<!doctype html><title>t</title><p id='target'>original</p><p id='ad'>ad</p>";

} // namespace

class TestExtensionsWeb : public QObject
{
    Q_OBJECT

    TestHttpServer proxy;
    // Holds the zip and CRX files built by the cases for as long as the test object lives.
    QTemporaryDir work;
    std::unique_ptr<BrowserProfile> profile;
    // The cases change this copy and push it with apply(); enabledExtensions lists the ids the
    // user switched on.
    VeskSettings settings = VeskSettings::defaults();

    Outcome install(const QString& path)
    {
        QSignalSpy spy(profile.get(), &BrowserProfile::extensionInstallFinished);
        profile->installExtension(path);
        // The signal may fire before installExtension returns, so the spy is checked before
        // waiting; "no answer" as the error makes the caller's QVERIFY2 fail with a message.
        if (spy.isEmpty() && !spy.wait(30000)) return {QString(), QString(), QStringLiteral("no answer")};
        const QList<QVariant> args = spy.takeFirst();
        return {args.at(0).toString(), args.at(1).toString(), args.at(2).toString()};
    }

    void setEnabled(const QString& id, bool on)
    {
        // Removing first keeps the id in the list at most once, however often it is switched on.
        settings.enabledExtensions.removeAll(id);
        if (on) settings.enabledExtensions << id;
        profile->apply(settings);
    }

    // What the content script and the style sheet did to the test page.
    QString pageState(QWebEnginePage* page, const QUrl& url)
    {
        if (!load(page, url)) return QStringLiteral("not loaded");
        // Fields joined with '|': text, data-id, data-url, data-version, data-early, #ad's
        // display, and the types of pageCannotSeeThis and chrome.runtime.getURL; missing
        // attributes join as empty, so a page the extension left alone reads
        // "original|||||block|undefined|undefined".
        return WebTest::runJs(page, "var t = document.getElementById('target');"
                                    "[t.textContent, t.getAttribute('data-id'), t.getAttribute('data-url'),"
                                    " t.getAttribute('data-version'), t.getAttribute('data-early'),"
                                    " getComputedStyle(document.getElementById('ad')).display,"
                                    " typeof window.pageCannotSeeThis,"
                                    " typeof ((window.chrome || {}).runtime || {}).getURL].join('|')")
            .toString();
    }

    QString popupState(QWebEnginePage* page, const QUrl& url)
    {
        if (!load(page, url)) return QStringLiteral("not loaded");
        // The popup's script sets the title to "done" when it has finished; on timeout, the title
        // reached is returned so the failure shows how far it got.
        if (!QTest::qWaitFor([&] { return page->title() == QLatin1String("done"); }, 10000))
            return QStringLiteral("popup script did not finish: ") + page->title();
        // The count the popup stores goes up by one on each open, so 1 then 2 shows that its
        // storage persists between loads.
        return WebTest::runJs(page, "document.getElementById('hello').textContent + '|' +"
                                    " document.getElementById('count').textContent")
            .toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Page loads in these tests go through this server on WebTest's proxy port, which is why
        // the made-up hosts resolve.
        QVERIFY(proxy.listen(WebTest::proxyPort()));
        proxy.route("site.test", "/", kPage);
        proxy.route("site.test", "/skip", kPage);
        proxy.route("other.test", "/", kPage);
        settings.extensionsOn = true;
        // Unlike memoryProfilesHaveNone's BrowserProfile(false, false), this profile must support
        // extensions and have an install path, as checked below.
        profile = std::make_unique<BrowserProfile>(false, true);
        profile->apply(settings);
        QVERIFY(profile->supportsExtensions());
        QVERIFY(!profile->extensionInstallPath().isEmpty());
    }

    void cleanupTestCase() { profile.reset(); }

    // A failed case leaves nothing installed for the next one.
    void cleanup()
    {
        // Nothing is enabled anymore before the removals start.
        settings.enabledExtensions.clear();
        profile->apply(settings);
        for (const ExtensionInfo& info : profile->userExtensions()) {
            QSignalSpy gone(profile.get(), &BrowserProfile::extensionsChanged);
            profile->removeExtension(info.id());
            // Removal finishes asynchronously, so each one waits for extensionsChanged before the
            // next.
            QVERIFY(gone.wait(10000));
        }
    }

    void runsInstallsFromEveryForm_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("folder") << "folder";
        QTest::newRow("zip") << "zip";
        QTest::newRow("crx") << "crx";
    }

    // Install, run on a test page and in the popup, switch off, remove.
    void runsInstallsFromEveryForm()
    {
        QFETCH(QString, form);
        QString source = fixture();
        if (form == QLatin1String("zip")) {
            // Any zip left from an earlier run is deleted, because zip -r adds to an existing
            // archive instead of replacing it.
            source = work.path() + "/testext.zip";
            QFile::remove(source);
            QProcess zip;
            zip.setWorkingDirectory(fixture());
            // Zipping "." from inside the fixture puts manifest.json at the archive's root.
            zip.start("zip", {"-qr", source, "."});
            QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);
        } else if (form == QLatin1String("crx")) {
            if (!QFileInfo::exists(packer() + "/node_modules/crx"))
                QSKIP("the CRX packer (npm package crx) is not installed: scripts/setup.sh installs it");
            source = work.path() + "/testext.crx";
            QProcess node;
            node.start("node", {packer() + "/pack.js", fixture(), source});
            QVERIFY2(node.waitForFinished(60000) && node.exitCode() == 0, node.readAllStandardError().constData());
            QFile crx(source);
            QVERIFY(crx.open(QIODevice::ReadOnly));
            // Compares the file's first eight bytes with the expected CRX header, so a broken
            // packer fails here and not as an install error.
            QCOMPARE(crx.read(8), QByteArray("Cr24\x03\x00\x00\x00", 8));
        }
        // Snapshot used later to check that the install copied every file and left the source
        // untouched.
        const QStringList sourceFiles = filesBelow(fixture());

        const Outcome done = install(source);
        QVERIFY2(done.error.isEmpty(), qPrintable(done.error));
        QCOMPARE(done.name, QStringLiteral("Vesk Test Extension"));
        // Once the install has finished, no unpack folder remains and no package is waiting.
        QVERIFY(leftoverTempDirs("testext").isEmpty());
        QVERIFY(profile->pendingExtensionDirs.isEmpty());
        QCOMPARE(filesBelow(fixture()), sourceFiles);

        const QList<ExtensionInfo> listed = profile->userExtensions();
        QCOMPARE(listed.size(), 1);
        const ExtensionInfo info = listed.first();
        QCOMPARE(info.id(), done.id);
        QCOMPARE(info.description(), QStringLiteral("Changes the test page."));
        QVERIFY(info.isInstalled() && info.isLoaded());
        // The installed copy lives below the profile's install path, not at the source location.
        QVERIFY(info.path().startsWith(profile->extensionInstallPath() + "/"));
        QCOMPARE(filesBelow(info.path()), sourceFiles);
        const QUrl popup = info.actionPopupUrl();
        QCOMPARE(popup.toString(), "vesk-extension://" + done.id + "/popup.html");
        // Installed but not yet chosen by the user: not running.
        QVERIFY(!profile->userExtensions().first().isEnabled());
        QVERIFY(profile->activeExtensions().isEmpty());

        QWebEnginePage page(profile->webProfile);
        const QString untouched = "original|||||block|undefined|undefined";
        QCOMPARE(pageState(&page, QUrl("http://site.test/")), untouched);

        setEnabled(done.id, true);
        QCOMPARE(profile->activeExtensions().size(), 1);
        // The content script ran in a world of its own: the page sees neither
        // its variables nor its chrome.runtime.
        QCOMPARE(pageState(&page, QUrl("http://site.test/")),
                 "Hello page from $ext|" + done.id + "|" + popup.toString() + "|1.2.3|string|none|undefined|undefined");
        // The content script leaves /skip on site.test and every page of other.test unchanged.
        QCOMPARE(pageState(&page, QUrl("http://site.test/skip")), untouched);
        QCOMPARE(pageState(&page, QUrl("http://other.test/")), untouched);

        // A web page cannot read the extension's files.
        QVERIFY(load(&page, QUrl("http://site.test/")));
        // The XHR sets window.probe to 'read' if the page could fetch the popup file and to
        // 'refused' on error; the test polls for it because the request is asynchronous.
        WebTest::runJs(&page, "var x = new XMLHttpRequest(); x.open('GET', '" + popup.toString() +
                                  "'); x.onload = function () { window.probe = 'read'; };"
                                  " x.onerror = function () { window.probe = 'refused'; }; x.send();");
        QString probe;
        QVERIFY(QTest::qWaitFor(
            [&] {
                probe = WebTest::runJs(&page, "window.probe || ''").toString();
                return !probe.isEmpty();
            },
            10000));
        QCOMPARE(probe, QStringLiteral("refused"));

        QWebEnginePage popupPage(profile->webProfile);
        QCOMPARE(popupState(&popupPage, popup), QStringLiteral("Hello popup from $ext|1"));
        QCOMPARE(popupState(&popupPage, popup), QStringLiteral("Hello popup from $ext|2"));
        // Each extension's stored data goes under ExtensionData/<id> in the web profile's storage;
        // local.json appears once the popup has stored its count.
        const QString dataDir = profile->webProfile->persistentStoragePath() + "/ExtensionData/" + done.id;
        QVERIFY(QFileInfo::exists(dataDir + "/local.json"));
        // Files outside the folder are not served, however the path is written.
        QVERIFY(!load(&popupPage, QUrl("vesk-extension://" + done.id + "/%2e%2e/%2e%2e/Cookies")));

        // Switched off: gone on the next load of the page, and its pages no longer load.
        setEnabled(done.id, false);
        QVERIFY(profile->activeExtensions().isEmpty());
        QCOMPARE(pageState(&page, QUrl("http://site.test/")), untouched);
        // Switched off, the popup URL no longer loads at all.
        QVERIFY(!load(&popupPage, popup));

        // Removed: its files and its data are gone.
        QSignalSpy changed(profile.get(), &BrowserProfile::extensionsChanged);
        profile->removeExtension(done.id);
        QVERIFY(changed.wait(10000));
        QVERIFY(profile->userExtensions().isEmpty());
        QVERIFY(!QFileInfo::exists(info.path()));
        QVERIFY(!QFileInfo::exists(dataDir));
        // Listing a removed id as enabled again brings nothing back.
        setEnabled(done.id, true);
        QCOMPARE(pageState(&page, QUrl("http://site.test/")), untouched);
        settings.enabledExtensions.clear();
        profile->apply(settings);
    }

    void refusesBrokenInstalls_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // The second column is a substring the reported error must contain.
        QTest::newRow("folder without manifest") << "empty-folder"
                                                 << "ext.err.manifest";
        QTest::newRow("package that is not one") << "garbage.zip"
                                                 << "ext.err.archive";
        QTest::newRow("two manifest folders") << "two.zip"
                                              << "ext.err.manifest";
        QTest::newRow("folder with a link") << "link-folder"
                                            << "link";
        QTest::newRow("manifest not JSON") << "bad-json"
                                           << "not a JSON object";
    }

    // Every failure is reported, leaves nothing installed, and nothing
    // written outside the install path or left in the temporary folder.
    void refusesBrokenInstalls()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.path() + "/" + kind;
        if (kind == "empty-folder") {
            QDir().mkpath(path);
        } else if (kind == "garbage.zip") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file begins like a zip file, but the rest of it is not a valid archive.
            f.write("PK\x03\x04 this is not a zip file");
        } else if (kind == "two.zip") {
            for (const char* sub : {"a", "b"}) {
                QDir().mkpath(dir.path() + "/src/" + sub);
                QVERIFY(QFile::copy(fixture() + "/manifest.json", dir.path() + "/src/" + sub + "/manifest.json"));
            }
            QProcess zip;
            zip.setWorkingDirectory(dir.path() + "/src");
            // Two top-level folders each with their own manifest, so the package has no single
            // root.
            zip.start("zip", {"-qr", path, "a", "b"});
            QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);
        } else if (kind == "link-folder") {
            QDir().mkpath(path);
            QVERIFY(QFile::copy(fixture() + "/manifest.json", path + "/manifest.json"));
            // A symbolic link to a file outside the folder stands in the place of a content
            // script.
            QVERIFY(QFile::link("/etc/hostname", path + "/content.js"));
        } else if (kind == "bad-json") {
            QDir().mkpath(path);
            QFile f(path + "/manifest.json");
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Truncated JSON whose name also holds a ".." path.
            f.write("{\"name\": \"../../x\", ");
        }
        const QString storage = profile->webProfile->persistentStoragePath();
        // Snapshot of the whole temp folder, so that a failed install leaving any entry behind is
        // caught.
        const QStringList tempBefore = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const Outcome done = install(path);
        QVERIFY2(done.error.contains(error), qPrintable(done.error));
        QVERIFY(done.id.isEmpty());
        // On failure the name reported is the file or folder name the user picked.
        QCOMPARE(done.name, kind);
        QVERIFY(profile->userExtensions().isEmpty());
        // The engine's own files come and go; nothing may appear in the extensions' folders.
        QVERIFY(filesBelow(storage).filter(QRegularExpression("^Extension")).isEmpty());
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), tempBefore);
    }

    // Each package unpacks into a temporary folder named after it, removed
    // once its own install has finished, even when installs overlap.
    void packagesInstallOneAtATime()
    {
        // The space and parentheses in the name map to the "My_Ext__1_" prefix of its unpack
        // folder checked below.
        const QString zipFile = work.path() + "/My Ext (1).zip";
        QProcess zip;
        zip.setWorkingDirectory(fixture());
        zip.start("zip", {"-qr", zipFile, "."});
        QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);

        QSignalSpy finished(profile.get(), &BrowserProfile::extensionInstallFinished);
        profile->installExtension(fixture());
        // Both installs start back to back; the folder goes straight to the manager while the zip
        // is unpacked and waits its turn.
        profile->installExtension(zipFile);
        // The folder install is with the manager; the package waits, unpacked.
        QCOMPARE(leftoverTempDirs("My_Ext__1_").size(), 1);
        // The waiting package already has its temp folder but is not yet listed in
        // pendingExtensionDirs.
        QVERIFY(profile->pendingExtensionDirs.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 2; }, 30000));
        for (const QList<QVariant>& args : finished)
            QVERIFY2(args.at(2).toString().isEmpty(), qPrintable(args.at(2).toString()));
        QVERIFY(leftoverTempDirs("My_Ext__1_").isEmpty());
        QVERIFY(profile->pendingExtensionDirs.isEmpty());
        // Two installs of an extension without a key are two extensions.
        QCOMPARE(profile->userExtensions().size(), 2);
        for (const ExtensionInfo& info : profile->userExtensions()) {
            QSignalSpy gone(profile.get(), &BrowserProfile::extensionsChanged);
            profile->removeExtension(info.id());
            QVERIFY(gone.wait(10000));
        }
        QVERIFY(profile->userExtensions().isEmpty());
    }

    // Installed extensions come back with the next start, under the same identifier.
    void installsSurviveARestart()
    {
        const Outcome done = install(fixture());
        QVERIFY(done.error.isEmpty());
        setEnabled(done.id, true);
        // The profile is destroyed and rebuilt on the same storage while settings still lists the
        // id as enabled.
        profile.reset();
        profile = std::make_unique<BrowserProfile>(false, true);
        QSignalSpy changed(profile.get(), &BrowserProfile::extensionsChanged);
        profile->apply(settings);
        // Installed extensions are reloaded after apply(), and extensionsChanged reports when that
        // has happened.
        QVERIFY(changed.wait(10000));
        QCOMPARE(profile->activeExtensions().size(), 1);
        QCOMPARE(profile->activeExtensions().first().id(), done.id);
        QWebEnginePage page(profile->webProfile);
        QVERIFY(pageState(&page, QUrl("http://site.test/")).startsWith("Hello page"));
        profile->removeExtension(done.id);
        QVERIFY(changed.wait(10000));
    }

    // With a key in its manifest, a new install is an update: the same
    // identifier, one entry, and the stored data kept.
    void aKeyMakesReinstallsUpdates()
    {
        QTemporaryDir dir;
        const QString copy = dir.path() + "/keyed";
        QProcess cp;
        cp.start("cp", {"-r", fixture(), copy});
        QVERIFY(cp.waitForFinished() && cp.exitCode() == 0);
        QFile manifest(copy + "/manifest.json");
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QByteArray json = manifest.readAll();
        manifest.close();
        const QByteArray key = "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAvesktestkey";
        // Inserts the key right after the fixture's exact "manifest_version": 3, text; if that
        // text changed, replace would do nothing and the id check below would fail.
        json.replace("\"manifest_version\": 3,", QByteArray("\"manifest_version\": 3, \"key\": \"" + key + "\","));
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(json);
        manifest.close();

        const Outcome first = install(copy);
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        // With a key, the id is the one ExtensionId::fromKey derives from it, not a fresh one.
        QCOMPARE(first.id, ExtensionId::fromKey(QString::fromLatin1(key)));
        setEnabled(first.id, true);
        QWebEnginePage popupPage(profile->webProfile);
        const QUrl popup = profile->userExtensions().first().actionPopupUrl();
        QCOMPARE(popupState(&popupPage, popup), QStringLiteral("Hello popup from $ext|1"));

        const Outcome second = install(copy);
        QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
        QCOMPARE(second.id, first.id);
        QCOMPARE(profile->userExtensions().size(), 1);
        // The installed folder is named after the id, so the update overwrote the same folder.
        QCOMPARE(QFileInfo(profile->userExtensions().first().path()).fileName(), first.id);
        // The count going from 1 to 2 shows the stored data was kept across the update.
        QCOMPARE(popupState(&popupPage, popup), QStringLiteral("Hello popup from $ext|2"));
    }

    void debianUblockOrigin()
    {
        const QString folder = QStringLiteral("/usr/share/chromium/extensions/ublock-origin");
        // Runs only where the distribution package is installed, since it is not part of the
        // source tree.
        if (!QFileInfo::exists(folder + "/manifest.json"))
            QSKIP("Debian's uBlock Origin (webext-ublock-origin-chromium) is not installed");
        QElapsedTimer timer;
        timer.start();
        const Outcome done = install(folder);
        qInfo("uBlock Origin's folder (%d files) installed in %lld ms", int(filesBelow(folder).size()),
              timer.elapsed());
        QVERIFY2(done.error.isEmpty(), qPrintable(done.error));
        QCOMPARE(done.name, QStringLiteral("uBlock Origin"));
        const ExtensionInfo info = profile->userExtensions().first();
        // The description must be localized, with no __MSG_ placeholder left unresolved.
        QVERIFY(!info.description().isEmpty() && !info.description().contains("__MSG_"));
        QVERIFY(info.actionPopupUrl().isValid());
        // This extension must be reported with both the background and the requests limits.
        const QStringList limits = extensionLimits(info.path());
        QVERIFY(limits.contains("ext.limit.background") && limits.contains("ext.limit.requests"));
        profile->removeExtension(done.id);
        QSignalSpy changed(profile.get(), &BrowserProfile::extensionsChanged);
        QVERIFY(changed.wait(10000));
        QVERIFY(!QFileInfo::exists(info.path()));
    }

    // Anonymous and memory-only profiles have no extensions and report nothing.
    void memoryProfilesHaveNone()
    {
        // Neither flag is set, which gives a profile without extension support.
        BrowserProfile memory(false, false);
        memory.apply(settings);
        QVERIFY(!memory.supportsExtensions());
        QVERIFY(memory.extensionInstallPath().isEmpty());
        QSignalSpy spy(&memory, &BrowserProfile::extensionInstallFinished);
        memory.installExtension(fixture());
        // Installing is ignored silently: no signal arrives at all within half a second.
        QVERIFY(!spy.wait(500));
        QVERIFY(memory.userExtensions().isEmpty());
        // No extension manager is attached to this profile's web engine profile.
        QVERIFY(extensionManagerOf(memory.webProfile) == nullptr);
    }
};

VESK_WEBTEST_MAIN(TestExtensionsWeb)
#include "test_extensions_web.moc"
