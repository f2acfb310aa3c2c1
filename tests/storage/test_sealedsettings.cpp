/*
 * Tests how SettingsStore keeps its sensitive values in an encrypted settings.bin inside the
 * private data folder, sealed and opened by CryptoBox under the "vesk/settings" label with a
 * 32-byte key. Every test function and data row starts from init(), which deletes the plain
 * settings file and its whole folder, so sealed files and backups from earlier rows are gone too.
 * The helpers build keys from one repeated byte, read and write sealed payloads directly, and ask
 * a fresh plain store whether any sensitive key is left. Each test drives load, then
 * unlockSensitive, save or lockSensitive, and checks both the in-memory record and the bytes on
 * disk.
 */
#include "storage/cryptobox.h"
#include "storage/privatepaths.h"
#include "storage/searchtemplate.h"
#include "storage/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

namespace {

// Every byte of the key equals byte, so 'k' and 'x' give two different keys; 'k' is the key the
// tests unlock with.
void fillKey(SecureKey& key, char byte)
{
    key.assign(QByteArray(32, byte).constData(), 32);
}

// Gives an empty object both when the file does not open with the key and when the payload is not
// a JSON object, so callers cannot tell the two apart.
QJsonObject sealedPayload(const QString& path, char keyByte)
{
    SecureKey key;
    fillKey(key, keyByte);
    QByteArray plain;
    if (!CryptoBox::openFile(key, "vesk/settings", CryptoBox::readAll(path), &plain)) return QJsonObject();
    return QJsonDocument::fromJson(plain).object();
}

// QVERIFY inside a void helper returns only from the helper; the calling test keeps running,
// though the failure is recorded.
void writeSealedPayload(const QString& path, char keyByte, const QByteArray& json)
{
    SecureKey key;
    fillKey(key, keyByte);
    QVERIFY(CryptoBox::writeAtomic(path, CryptoBox::sealFile(key, "vesk/settings", json)));
}

// A new SettingsStore reads the plain file as it is on disk, so this sees whatever earlier stores
// saved.
bool plainHasSensitiveKeys()
{
    SettingsStore plain;
    for (const QString& k : SettingsStore::sensitiveKeys())
        if (plain.contains(k)) return true;
    return false;
}

} // namespace

class TestSealedSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void unlockStates_data();
    void unlockStates();
    void lockKeepsValuesAndFreezesFiles();
    void unmovableUnreadableFileStaysLocked();
    void twoWindowsKeepEachOthersChanges();

private:
    QString sealed() const { return PrivatePaths::dataDir() + "/settings.bin"; }
};

void TestSealedSettings::init()
{
    const QString plain = SettingsStore().fileName();
    QFile::remove(plain);
    // The data folder lies inside this folder, so removing it recursively also clears settings.bin
    // and its backups.
    QDir(QFileInfo(plain).absolutePath()).removeRecursively();
}

void TestSealedSettings::unlockStates_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("plainValues");
    QTest::addColumn<QString>("filterExtra");   // in the record after unlocking
    QTest::addColumn<bool>("plainBackup");      // settings file + ".plain.bak" afterwards
    QTest::addColumn<bool>("unreadableBackup"); // settings.bin + ".unreadable.bak" afterwards
    // The start column picks the sealed file before loading: none has no file, ours is sealed with
    // 'k', foreign with 'x', damaged holds bytes no key opens, array seals a JSON array with 'k'.
    QTest::newRow("first sealing, plain values") << "none" << true << "ads.test" << true << false;
    QTest::newRow("first sealing, nothing plain") << "none" << false << "" << false << false;
    QTest::newRow("sealed with this key") << "ours" << false << "sealed.test" << false << false;
    QTest::newRow("sealed with this key, old plain copy") << "ours" << true << "sealed.test" << false << false;
    // The record then holds the placeholders of a locked start: those are sealed anew.
    QTest::newRow("sealed with another key") << "foreign" << true << "" << false << true;
    // A damaged file is moved to the unreadable backup unchanged, so the backup's bytes must equal
    // before.
    QTest::newRow("damaged sealed file") << "damaged" << false << "" << false << true;
    // The payload opens but is not an object: nothing is rewritten, nothing is backed up, and
    // filterExtra stays empty.
    QTest::newRow("sealed payload not an object") << "array" << false << "" << false << false;
}

void TestSealedSettings::unlockStates()
{
    QFETCH(QString, start);
    QFETCH(bool, plainValues);
    QFETCH(QString, filterExtra);
    QFETCH(bool, plainBackup);
    QFETCH(bool, unreadableBackup);

    const QString downloads = QDir::tempPath() + "/my-downloads";
    // The block ends raw before the store under test is made; these two plain values are what a
    // first sealing must move.
    if (plainValues) {
        SettingsStore raw;
        raw.setValue("filterExtra", "ads.test");
        raw.setValue("downloadDir", downloads);
    }
    QByteArray before;
    if (start != "none") {
        QVERIFY(QDir().mkpath(PrivatePaths::dataDir()));
        if (start == "ours") writeSealedPayload(sealed(), 'k', R"({"filterExtra":"sealed.test","downloadDir":""})");
        if (start == "foreign") writeSealedPayload(sealed(), 'x', R"({"filterExtra":"foreign.test"})");
        if (start == "array") writeSealedPayload(sealed(), 'k', "[1]");
        if (start == "damaged") QVERIFY(CryptoBox::writeAtomic(sealed(), "VESS\x01\x0dvesk/settings garbage"));
        // before keeps the exact starting bytes, to compare later with the backup or with an
        // untouched file.
        before = CryptoBox::readAll(sealed());
    }
    // An old plain copy left by an earlier first sealing: the next good unlock shreds it.
    if (start == "ours" && plainValues)
        QVERIFY(CryptoBox::writeAtomic(SettingsStore().fileName() + ".plain.bak", "old"));

    SettingsStore store;
    VeskSettings s = store.load();
    // load reports locked whenever a sealed file exists, whatever it holds.
    QCOMPARE(s.sensitiveLocked, start != "none");
    SecureKey key;
    fillKey(key, 'k');
    // Unlock succeeds in every row, even with a foreign key or a damaged file, because those are
    // moved aside and sealed anew.
    QVERIFY(store.unlockSensitive(key, s));
    QVERIFY(!s.sensitiveLocked);
    QCOMPARE(s.filterExtra, filterExtra);
    // Reading a sealed file writes nothing; sealing anew clears the plain copies.
    const bool wroteSealed = start != "ours" && start != "array";
    if (wroteSealed) QVERIFY(!plainHasSensitiveKeys());
    QCOMPARE(QFileInfo::exists(store.fileName() + ".plain.bak"), plainBackup);
    if (plainBackup) QVERIFY(CryptoBox::readAll(store.fileName() + ".plain.bak").contains("ads.test"));
    QCOMPARE(QFileInfo::exists(sealed() + ".unreadable.bak"), unreadableBackup);
    if (unreadableBackup) QCOMPARE(CryptoBox::readAll(sealed() + ".unreadable.bak"), before);

    // The sealed file opens with this key and holds the record's five values.
    const QJsonObject payload = sealedPayload(sealed(), 'k');
    if (!wroteSealed) {
        QCOMPARE(CryptoBox::readAll(sealed()), before); // reading writes nothing
    } else {
        // Counting the members checks that nothing extra or missing was sealed.
        QCOMPARE(payload.keys().size(), 5);
        QCOMPARE(payload.value("filterExtra").toString(), filterExtra);
        QCOMPARE(payload.value("searchTemplate").toString(), SearchTemplate::ddg());
    }
    // Missing or empty members fall back to the built-in template and Downloads.
    if (start != "none" && start != "foreign") {
        QCOMPARE(s.searchTemplate, SearchTemplate::ddg());
        QCOMPARE(s.downloadDir, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }
    // On a first sealing the plain downloadDir is carried into the record rather than replaced by
    // the default.
    if (plainValues && start == "none") QCOMPARE(s.downloadDir, downloads);

    // A second unlock with the same key reads the file and shreds the plain copy.
    SettingsStore again;
    // A fresh store reads what the first one left on disk.
    VeskSettings t = again.load();
    QVERIFY(again.unlockSensitive(key, t));
    QCOMPARE(t.filterExtra, filterExtra);
    if (start != "array") QVERIFY(!QFileInfo::exists(store.fileName() + ".plain.bak"));
}

void TestSealedSettings::lockKeepsValuesAndFreezesFiles()
{
    SettingsStore store;
    VeskSettings s = store.load();
    // With no sealed file there is nothing to lock, so it returns false and the record stays
    // unlocked.
    QVERIFY(!store.lockSensitive(s)); // no sealed file: nothing to lock
    QVERIFY(!s.sensitiveLocked);

    s.filterExtra = "ads.test";
    SecureKey key;
    fillKey(key, 'k');
    // With no sealed file, unlock seals the record as it stands, including the filterExtra set
    // just above.
    QVERIFY(store.unlockSensitive(key, s));
    s.filterAllow = "ok.test";
    store.save(s);
    QCOMPARE(sealedPayload(sealed(), 'k').value("filterAllow").toString(), QString("ok.test"));
    QVERIFY(!plainHasSensitiveKeys());

    QVERIFY(store.lockSensitive(s));
    QVERIFY(s.sensitiveLocked);
    QCOMPARE(s.filterExtra, QString("ads.test"));
    const QByteArray before = CryptoBox::readAll(sealed());
    s.filterExtra = "changed.test";
    // A save while locked leaves the sealed bytes as they were, so the change to filterExtra is
    // not stored anywhere.
    store.save(s);
    QCOMPARE(CryptoBox::readAll(sealed()), before);
    QVERIFY(!plainHasSensitiveKeys());

    // After a restart the record holds placeholders until the next unlock.
    const VeskSettings fresh = SettingsStore().load();
    QVERIFY(fresh.sensitiveLocked);
    QVERIFY(fresh.filterExtra.isEmpty());
}

void TestSealedSettings::unmovableUnreadableFileStaysLocked()
{
    QVERIFY(QDir().mkpath(PrivatePaths::dataDir()));
    writeSealedPayload(sealed(), 'x', R"({"filterExtra":"foreign.test"})");
    const QByteArray before = CryptoBox::readAll(sealed());
    // The plain backup name and every numbered name from 1 to 999 are taken, leaving no free name
    // for moving the foreign file aside.
    QVERIFY(QFile(sealed() + ".unreadable.bak").open(QIODevice::WriteOnly));
    for (int n = 1; n <= 999; ++n)
        QVERIFY(QFile(sealed() + ".unreadable.bak." + QString::number(n)).open(QIODevice::WriteOnly));

    SettingsStore store;
    VeskSettings s = store.load();
    SecureKey key;
    fillKey(key, 'k');
    // The file can neither be read with 'k' nor moved, so unlock fails and the record stays
    // locked.
    QVERIFY(!store.unlockSensitive(key, s));
    QVERIFY(s.sensitiveLocked);
    s.filterExtra = "mine.test";
    store.save(s);
    // The locked save must leave the foreign file byte for byte as it was.
    QCOMPARE(CryptoBox::readAll(sealed()), before);
}

void TestSealedSettings::twoWindowsKeepEachOthersChanges()
{
    SecureKey key;
    fillKey(key, 'k');
    SettingsStore first, second;
    VeskSettings a = first.load();
    QVERIFY(first.unlockSensitive(key, a));
    VeskSettings b = second.load();
    QVERIFY(second.unlockSensitive(key, b));

    a.filterExtra = "from-first.test";
    first.save(a);
    b.filterAllow = "from-second.test";
    second.save(b);
    a.searchTemplate = "https://search.test/?q=%s";
    // a still holds its own older filterAllow; the payload check shows this save did not overwrite
    // the value saved by second.
    first.save(a);

    const QJsonObject payload = sealedPayload(sealed(), 'k');
    QCOMPARE(payload.value("filterExtra").toString(), QString("from-first.test"));
    QCOMPARE(payload.value("filterAllow").toString(), QString("from-second.test"));
    QCOMPARE(payload.value("searchTemplate").toString(), QString("https://search.test/?q=%s"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSealedSettings)
#include "test_sealedsettings.moc"
