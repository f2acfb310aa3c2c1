/*
 * Tests the plain settings file of SettingsStore and the folders from PrivatePaths: defaults,
 * clamping and normalising of stored values, a full round trip, hiding of sensitive keys while a
 * sealed file exists, file and folder modes, dropping of retired keys, and the runtime folder with
 * and without XDG_RUNTIME_DIR. initTestCase sets the organisation and application names that
 * decide the file name and data folder, and init removes the plain file and data folder before
 * each test. File modes are read with POSIX stat, and two tests compare paths with XDG_CONFIG_HOME
 * and XDG_RUNTIME_DIR, so the run needs a Unix system with those variables set.
 */
#include "storage/privatepaths.h"
#include "storage/searchtemplate.h"
#include "storage/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

namespace {

// Returns the permission bits, including setuid, setgid and sticky, or -1 when stat fails; a
// regular file of mode 0100600 gives 0600. stat follows symbolic links.
int modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return st.st_mode & 07777;
}

// Writes raw values into the plain file, as a hand edit or an older version would.
void storeRaw(const QList<QPair<QString, QVariant>>& values)
{
    // Values go in through setValue, bypassing the normalising done by load; the sync below puts
    // them on disk before the test opens a new store.
    SettingsStore raw;
    for (const auto& [key, value] : values)
        raw.setValue(key, value);
    raw.sync();
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void loadsDefaultsWithoutFile();
    void clampsAndNormalises_data();
    void clampsAndNormalises();
    void keepLoginsForbidsCookieClearing();
    void roundTripsEveryField();
    void sealedFileHidesPlainSensitiveKeys();
    void lockedSaveNeverWritesSensitiveKeys();
    void savesOwnerOnlyAndDropsRetiredKeys();
    void dataDirSitsBesideSettingsFile();
    void runtimeDirIsPrivateAndStable();
    void runtimeFallbackIsPerUserAndRefusesLinks();
};

// The names must be set before the first SettingsStore is made; the file name VeskBrowser.conf and
// the data folder follow from them.
void TestSettingsStore::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));
    QCoreApplication::setApplicationName(QStringLiteral("VeskBrowser"));
}

void TestSettingsStore::init()
{
    QFile::remove(SettingsStore().fileName());
    QDir(PrivatePaths::dataDir()).removeRecursively();
}

void TestSettingsStore::loadsDefaultsWithoutFile()
{
    const VeskSettings s = SettingsStore().load();
    QVERIFY(s.savePasswords);
    QVERIFY(!s.bookmarksEnabled);
    QVERIFY(s.showBookmarksOnHome);
    QVERIFY(s.clearCookiesOnExit);
    QVERIFY(s.clearCacheOnExit);
    QVERIFY(s.blockPopups);
    QVERIFY(!s.keepLogins);
    QVERIFY(s.autofillLogins);
    QVERIFY(!s.httpsOnly);
    QVERIFY(s.veskFilter);
    QVERIFY(s.ubolLists);
    QCOMPARE(s.filterExtra, QString());
    QCOMPARE(s.searchTemplate, SearchTemplate::ddg());
    QCOMPARE(s.searchEngine, QStringLiteral("ddg"));
    QCOMPARE(s.downloadDir, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // load gives a download folder that exists, not just a path.
    QVERIFY(QFileInfo(s.downloadDir).isDir());
    QCOMPARE(s.language, QStringLiteral("system"));
    QCOMPARE(s.theme, QStringLiteral("vesk"));
    QVERIFY(!s.lowRamMode);
    QVERIFY(!s.extensionsOn);
    QVERIFY(s.enabledExtensions.isEmpty());
    QVERIFY(s.lockBookmarks);
    QCOMPARE(s.autoLockMinutes, 15);
    QVERIFY(s.lockOnSleep);
    QVERIFY(!s.sensitiveLocked);
}

void TestSettingsStore::clampsAndNormalises_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("loaded");
    // autoLockMinutes is clamped to the range 0 to 720, and 0 is kept as it is.
    QTest::newRow("minutes below range") << "autoLockMinutes" << QVariant(-5) << QVariant(0);
    QTest::newRow("minutes above range") << "autoLockMinutes" << QVariant(1000) << QVariant(720);
    QTest::newRow("minutes at top") << "autoLockMinutes" << QVariant(720) << QVariant(720);
    QTest::newRow("minutes zero") << "autoLockMinutes" << QVariant(0) << QVariant(0);
    // A non-number must not read as 0, which would switch auto-lock off.
    QTest::newRow("minutes not a number") << "autoLockMinutes" << QVariant("soon") << QVariant(15);
    QTest::newRow("minutes empty") << "autoLockMinutes" << QVariant("") << QVariant(15);
    // Theme names are case-sensitive: light and system are kept, while Light and dark fall back to
    // vesk.
    QTest::newRow("theme Light") << "theme" << QVariant("Light") << QVariant("vesk");
    QTest::newRow("theme dark") << "theme" << QVariant("dark") << QVariant("vesk");
    QTest::newRow("theme light") << "theme" << QVariant("light") << QVariant("light");
    QTest::newRow("theme system") << "theme" << QVariant("system") << QVariant("system");
    // No template is stored here, so the default ddg template decides the engine.
    QTest::newRow("unknown engine detected from template") << "searchEngine" << QVariant("bing") << QVariant("ddg");
}

void TestSettingsStore::clampsAndNormalises()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, loaded);
    storeRaw({{key, stored}});
    const VeskSettings s = SettingsStore().load();
    // The field that matches key is read, and both sides are compared as strings, so the int 720
    // and the stored 720 both read as "720".
    const QVariant actual = key == QLatin1String("autoLockMinutes") ? QVariant(s.autoLockMinutes)
                            : key == QLatin1String("theme")         ? QVariant(s.theme)
                                                                    : QVariant(s.searchEngine);
    QCOMPARE(actual.toString(), loaded.toString());
}

void TestSettingsStore::keepLoginsForbidsCookieClearing()
{
    storeRaw({{"keepLogins", true}, {"clearCookiesOnExit", true}});
    // keepLogins wins at load time: clearCookiesOnExit reads false even though true was stored.
    QVERIFY(!SettingsStore().load().clearCookiesOnExit);
}

void TestSettingsStore::roundTripsEveryField()
{
    VeskSettings s = VeskSettings::defaults();
    s.savePasswords = false;
    s.bookmarksEnabled = true;
    s.httpsOnly = true;
    s.filterExtra = QStringLiteral("ads.test\ntrack.test");
    s.filterAllow = QStringLiteral("ok.test");
    s.searchTemplate = QStringLiteral("https://search.test/?q=%s");
    s.searchEngine = QStringLiteral("custom");
    s.downloadDir = QDir::tempPath() + QStringLiteral("/dl");
    s.language = QStringLiteral("de");
    s.theme = QStringLiteral("light");
    s.lowRamMode = true;
    s.enabledExtensions = {QStringLiteral("abc"), QStringLiteral("def")};
    s.autoLockMinutes = 42;
    s.lockOnSleep = false;
    SettingsStore().save(s);

    const VeskSettings r = SettingsStore().load();
    QCOMPARE(r.savePasswords, false);
    QCOMPARE(r.bookmarksEnabled, true);
    QCOMPARE(r.httpsOnly, true);
    QCOMPARE(r.filterExtra, s.filterExtra);
    QCOMPARE(r.filterAllow, s.filterAllow);
    QCOMPARE(r.searchTemplate, s.searchTemplate);
    QCOMPARE(r.searchEngine, s.searchEngine);
    QCOMPARE(r.downloadDir, s.downloadDir);
    // The round trip must leave the download folder in place as a directory.
    QVERIFY(QFileInfo(r.downloadDir).isDir());
    QCOMPARE(r.language, s.language);
    QCOMPARE(r.theme, s.theme);
    QCOMPARE(r.lowRamMode, true);
    QCOMPARE(r.enabledExtensions, s.enabledExtensions);
    QCOMPARE(r.autoLockMinutes, 42);
    QCOMPARE(r.lockOnSleep, false);
}

void TestSettingsStore::sealedFileHidesPlainSensitiveKeys()
{
    // A sensitive value and an engine name are left in the plain file, as before any sealing.
    storeRaw({{"filterExtra", "leaked.test"}, {"searchEngine", "startpage"}});
    SettingsStore store;
    QVERIFY(PrivatePaths::makePrivateDir(PrivatePaths::dataDir()));
    QFile sealed(store.sealedPath());
    QVERIFY(sealed.open(QIODevice::WriteOnly));
    // The sealed file exists but does not open, which is enough to make load start locked.
    sealed.write("VESS-not-yet-readable");
    sealed.close();

    VeskSettings s = store.load();
    QVERIFY(s.sensitiveLocked);
    QCOMPARE(s.filterExtra, QString());
    // While locked, the plain values are hidden: filterExtra is empty and the engine is the
    // default ddg, not the stored startpage.
    QCOMPARE(s.searchEngine, QStringLiteral("ddg"));

    // Saving the locked record removes the plain sensitive keys, searchEngine and downloadDir
    // among them.
    store.save(s);
    QVERIFY(!SettingsStore().contains(QStringLiteral("filterExtra")));
    QVERIFY(!SettingsStore().contains(QStringLiteral("searchEngine")));
    QVERIFY(!SettingsStore().contains(QStringLiteral("downloadDir")));
}

void TestSettingsStore::lockedSaveNeverWritesSensitiveKeys()
{
    VeskSettings s = VeskSettings::defaults();
    s.sensitiveLocked = true;
    s.filterExtra = QStringLiteral("placeholder.test");
    SettingsStore().save(s);
    QVERIFY(!SettingsStore().contains(QStringLiteral("filterExtra")));
    // A locked save creates no sealed file either, so the placeholder value is written nowhere.
    QVERIFY(!QFileInfo::exists(SettingsStore().sealedPath()));
}

void TestSettingsStore::savesOwnerOnlyAndDropsRetiredKeys()
{
    storeRaw({{"useTorForAnon", true}, {"torHost", "127.0.0.1"}, {"torPort", 9050}});
    SettingsStore store;
    store.save(VeskSettings::defaults());
    // The saved plain file is readable and writable only by its owner.
    QCOMPARE(modeOf(store.fileName()), 0600);
    for (const char* key : {"useTorForAnon", "torHost", "torPort"})
        QVERIFY2(!SettingsStore().contains(QLatin1String(key)), key);
    // The plain file must lie under XDG_CONFIG_HOME, so the test environment has to point that
    // variable at a scratch folder.
    QVERIFY(store.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

void TestSettingsStore::dataDirSitsBesideSettingsFile()
{
    const QFileInfo file(SettingsStore().fileName());
    QCOMPARE(file.fileName(), QStringLiteral("VeskBrowser.conf"));
    QCOMPARE(PrivatePaths::dataDir(), file.absolutePath() + QStringLiteral("/VeskBrowser"));
    QCOMPARE(PrivatePaths::dataDir(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    QVERIFY(PrivatePaths::makePrivateDir(PrivatePaths::dataDir()));
    QCOMPARE(modeOf(PrivatePaths::dataDir()), 0700);
    // An empty path is refused.
    QVERIFY(!PrivatePaths::makePrivateDir(QString()));
}

void TestSettingsStore::runtimeDirIsPrivateAndStable()
{
    const QString dir = PrivatePaths::runtimeDir();
    // The runtime folder is the fixed subfolder of XDG_RUNTIME_DIR, mode 0700, and repeated calls
    // give the same path.
    QCOMPARE(dir, qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/vesk-browser"));
    QCOMPARE(modeOf(dir), 0700);
    QCOMPARE(PrivatePaths::runtimeDir(), dir);
}

void TestSettingsStore::runtimeFallbackIsPerUserAndRefusesLinks()
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // With the variable unset, runtimeDir must still give a private folder.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString first = PrivatePaths::runtimeDir();
    QVERIFY(!first.isEmpty());
    QCOMPARE(modeOf(first), 0700);
    // Another process of the same user must find the same folder.
    QProcess child;
    // sh sets $0 to "sh" and $1 to first; ls exits 0 only if that folder exists, seen from a
    // separate process.
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ls -d \"$1\""), QStringLiteral("sh"), first});
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(PrivatePaths::runtimeDir(), first);

    // A planted link in the shared temporary folder is never used.
    QVERIFY(QDir(first).removeRecursively());
    const QString elsewhere = QDir::tempPath() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    // The fallback path is replaced by a link to another folder; runtimeDir must return an empty
    // string rather than use it.
    QVERIFY(QFile::link(elsewhere, first));
    QCOMPARE(PrivatePaths::runtimeDir(), QString());
    // The link is removed and the variable restored so that later tests see the original
    // environment.
    QFile::remove(first);
    qputenv("XDG_RUNTIME_DIR", saved);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
