/*
 * Exercises BookmarkStore against real files in a fresh temporary folder, covering the plain
 * bookmarks.json, the sealed bookmarks.bin made with CryptoBox, and the backups left beside them.
 * Each test writes its starting files with CryptoBox::writeAtomic and sealFile, constructs a store
 * on the JSON path, and may unlock it with a key and a seal flag. It then checks the titles the
 * store returns and the exact set of files left in the folder. init runs before every test
 * function and data row, so each starts from an empty data folder.
 */
#include "storage/bookmarkstore.h"
#include "storage/cryptobox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fills the key with 32 copies of one byte, so a single letter names a key: sealing with 'k' and
// unlocking with 'k' match, while 'x' gives a different key.
void fillKey(SecureKey& key, char byte)
{
    key.assign(QByteArray(32, byte).constData(), 32);
}

// Builds sealed bytes under the label "vesk/bookmarks" with the key named by keyByte; tests write
// the result to bookmarks.bin before constructing a store.
QByteArray sealedList(char keyByte, const QByteArray& json)
{
    SecureKey key;
    fillKey(key, keyByte);
    return CryptoBox::sealFile(key, "vesk/bookmarks", json);
}

// Reduces a list to its titles in order, so comparisons check content and ordering together; a
// bookmark without a title contributes an empty string.
QStringList titles(const QList<Bookmark>& list)
{
    QStringList out;
    for (const Bookmark& b : list)
        out << b.title;
    return out;
}

} // namespace

class TestBookmarkStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void plainWithoutVault();
    void lockedRefusesEverything();
    void unlockConverts_data();
    void unlockConverts();
    void keepsUnparsablePlainFile();
    void unmovableUnreadableFileStaysLocked();
    void twoStoresKeepEachOthersBookmarks_data();
    void twoStoresKeepEachOthersBookmarks();

private:
    // The store is only ever given this path, while bin() is the sibling name where tests place
    // the sealed file and expect the store to find or create it.
    QString json() const { return dir->filePath("data/bookmarks.json"); }
    QString bin() const { return dir->filePath("data/bookmarks.bin"); }
    // Held by pointer so init can replace it, which deletes the previous test's folder.
    std::unique_ptr<QTemporaryDir> dir;
};

// The data folder is created here because the stores are only handed a file path inside it.
void TestBookmarkStore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(dir->filePath("data")));
}

// With no sealed file and no unlock, the store works directly on bookmarks.json: it is neither
// encrypted nor locked, writes indented JSON, and picks up an outside edit on the next all().
void TestBookmarkStore::plainWithoutVault()
{
    BookmarkStore store(json());
    QVERIFY(store.all().isEmpty());
    QVERIFY(!store.isEncrypted());
    QVERIFY(!store.isLocked());
    QVERIFY(store.add({"One", "https://one.test/"}));
    QVERIFY(store.add({"Two", "https://two.test/"}));
    QVERIFY(store.add({"Renamed", "https://one.test/"})); // known URL: true, nothing changes
    QCOMPARE(titles(store.all()), (QStringList{"One", "Two"}));
    QVERIFY(CryptoBox::readAll(json()).contains("\n    {")); // indented JSON

    // A hand edit is seen by the next read.
    const QByteArray edited = R"([{"title":"Edited","url":"https://e.test/"},{"url":"https://n.test/"}])";
    QVERIFY(CryptoBox::writeAtomic(json(), edited));
    // An entry with no title is still loaded, with an empty title.
    QCOMPARE(titles(store.all()), (QStringList{"Edited", ""}));
    QVERIFY(store.removeUrl("https://e.test/"));
    QCOMPARE(store.all().size(), 1);
    QCOMPARE(store.all().first().url, QString("https://n.test/"));
}

// A sealed file without an unlock leaves the store locked: it reports an empty list, refuses add
// and removeUrl, leaves bookmarks.bin byte for byte as it was and creates no plain file. Unlocking
// with key 'k' then shows the sealed list, and lock hides it again.
void TestBookmarkStore::lockedRefusesEverything()
{
    const QByteArray list = R"([{"title":"S","url":"https://s.test/"}])";
    QVERIFY(CryptoBox::writeAtomic(bin(), sealedList('k', list)));
    const QByteArray before = CryptoBox::readAll(bin());
    BookmarkStore store(json());
    QVERIFY(store.isEncrypted());
    QVERIFY(store.isLocked());
    QVERIFY(store.all().isEmpty());
    QVERIFY(!store.add({"New", "https://new.test/"}));
    QVERIFY(!store.removeUrl("https://s.test/"));
    QCOMPARE(CryptoBox::readAll(bin()), before);
    QVERIFY(!QFileInfo::exists(json()));

    SecureKey key;
    fillKey(key, 'k');
    store.unlock(key, true);
    QVERIFY(!store.isLocked());
    QCOMPARE(titles(store.all()), QStringList{"S"});
    store.lock();
    QVERIFY(store.isLocked());
    QVERIFY(store.all().isEmpty());
}

void TestBookmarkStore::unlockConverts_data()
{
    QTest::addColumn<char>("binKey");      // 0: no sealed file, 'd': damaged
    QTest::addColumn<QByteArray>("plain"); // empty: no bookmarks.json
    QTest::addColumn<bool>("seal");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("files"); // what the folder holds afterwards

    const QByteArray plainAB = R"([{"title":"A","url":"https://a.test/"},{"title":"B2","url":"https://b.test/"}])";
    QTest::newRow("first sealing, no files")
        << char(0) << QByteArray() << true << QStringList{} << QStringList{"bookmarks.bin"};
    QTest::newRow("first sealing of plain bookmarks") << char(0) << plainAB << true << QStringList{"A", "B2"}
                                                      << QStringList{"bookmarks.bin", "bookmarks.json.plain.bak"};
    QTest::newRow("both files, seal on") << 'k' << plainAB << true << QStringList{"S", "B", "A"}
                                         << QStringList{"bookmarks.bin", "bookmarks.json.plain.bak"};
    QTest::newRow("sealed only, seal on")
        << 'k' << QByteArray() << true << QStringList{"S", "B"} << QStringList{"bookmarks.bin"};
    QTest::newRow("sealed only, seal off")
        << 'k' << QByteArray() << false << QStringList{"S", "B"} << QStringList{"bookmarks.bin.bak", "bookmarks.json"};
    QTest::newRow("plain only, seal off")
        << char(0) << plainAB << false << QStringList{"A", "B2"} << QStringList{"bookmarks.json"};
    QTest::newRow("another vault's key") << 'x' << QByteArray() << true << QStringList{}
                                         << QStringList{"bookmarks.bin", "bookmarks.bin.unreadable.bak"};
    QTest::newRow("another vault's key, plain file")
        << 'x' << plainAB << true << QStringList{"A", "B2"}
        << QStringList{"bookmarks.bin", "bookmarks.bin.unreadable.bak", "bookmarks.json.plain.bak"};
    QTest::newRow("damaged sealed file, seal off")
        << 'd' << QByteArray() << false << QStringList{} << QStringList{"bookmarks.bin.unreadable.bak"};
}

void TestBookmarkStore::unlockConverts()
{
    QFETCH(char, binKey);
    QFETCH(QByteArray, plain);
    QFETCH(bool, seal);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, files);

    const QByteArray sealedJson = R"([{"title":"S","url":"https://s.test/"},{"title":"B","url":"https://b.test/"}])";
    // 'd' writes a damaged sealed file, as the row names it; any other nonzero letter seals
    // sealedJson with that letter's key.
    if (binKey == 'd')
        QVERIFY(CryptoBox::writeAtomic(bin(), "VESS\x01\x0evesk/bookmarks broken"));
    else if (binKey)
        QVERIFY(CryptoBox::writeAtomic(bin(), sealedList(binKey, sealedJson)));
    if (!plain.isEmpty()) QVERIFY(CryptoBox::writeAtomic(json(), plain));

    BookmarkStore store(json());
    SecureKey key;
    fillKey(key, 'k');
    store.unlock(key, seal);
    QVERIFY(!store.isLocked());
    QCOMPARE(titles(store.all()), expected);
    QStringList present = QDir(dir->filePath("data")).entryList(QDir::Files, QDir::Name);
    // The lock file may remain beside bookmarks.bin, so it is left out of the comparison.
    present.removeAll("bookmarks.bin.lock");
    QCOMPARE(present, files);
    // After unsealing, the rewritten plain file is indented JSON like one the store writes itself.
    if (binKey == 'k' && !seal) QVERIFY(CryptoBox::readAll(json()).contains("\n    {"));

    // What was written holds the same list, and a new store sees it.
    store.lock();
    // The second store uses the same seal flag, so it reads the form the first one left.
    BookmarkStore again(json());
    again.unlock(key, seal);
    QCOMPARE(titles(again.all()), expected);
    // The plain copy left by sealing is shredded by the next good unlock.
    QVERIFY(!QFileInfo::exists(json() + ".plain.bak"));
    // "New" has a URL found in no row, so the list grows by exactly one.
    QVERIFY(again.add({"New", "https://new.test/"}));
    QCOMPARE(again.all().size(), expected.size() + 1);
}

// A JSON object rather than an array cannot be read as a list: the store shows it as empty, and by
// the time the first add returns the original bytes sit in .unreadable.bak instead of being
// overwritten.
void TestBookmarkStore::keepsUnparsablePlainFile()
{
    const QByteArray object = R"({"title":"not a list","url":"https://lost.test/"})";
    QVERIFY(CryptoBox::writeAtomic(json(), object));
    BookmarkStore store(json());
    QVERIFY(store.all().isEmpty());
    QVERIFY(store.add({"New", "https://new.test/"}));
    QCOMPARE(CryptoBox::readAll(json() + ".unreadable.bak"), object);
    QCOMPARE(titles(store.all()), QStringList{"New"});

    // Sealing moves such a file aside as well, and no later unlock shreds it.
    QVERIFY(CryptoBox::writeAtomic(json(), "[broken"));
    SecureKey key;
    fillKey(key, 'k');
    store.unlock(key, true);
    QCOMPARE(CryptoBox::readAll(json() + ".unreadable.bak.1"), QByteArray("[broken"));
    // A further good unlock shreds only plain backups, so both unreadable backups keep their
    // contents.
    store.unlock(key, true);
    QCOMPARE(CryptoBox::readAll(json() + ".unreadable.bak"), object);
    QVERIFY(QFileInfo::exists(json() + ".unreadable.bak.1"));
}

// Sealed with key 'x', the file cannot be opened with 'k', and every backup name from
// .unreadable.bak to .unreadable.bak.999 is already taken, so it cannot be moved aside; the store
// stays locked and refuses add rather than overwrite the sealed bytes.
void TestBookmarkStore::unmovableUnreadableFileStaysLocked()
{
    QVERIFY(CryptoBox::writeAtomic(bin(), sealedList('x', "[]")));
    const QByteArray before = CryptoBox::readAll(bin());
    QVERIFY(QFile(bin() + ".unreadable.bak").open(QIODevice::WriteOnly));
    for (int n = 1; n <= 999; ++n)
        QVERIFY(QFile(bin() + ".unreadable.bak." + QString::number(n)).open(QIODevice::WriteOnly));
    BookmarkStore store(json());
    SecureKey key;
    fillKey(key, 'k');
    store.unlock(key, true);
    QVERIFY(store.isLocked());
    QVERIFY(!store.add({"New", "https://new.test/"}));
    QCOMPARE(CryptoBox::readAll(bin()), before);
}

void TestBookmarkStore::twoStoresKeepEachOthersBookmarks_data()
{
    QTest::addColumn<bool>("seal");
    QTest::newRow("sealed") << true;
    QTest::newRow("plain") << false;
}

// Two stores on one path must not drop each other's changes: second removes "One", which only
// first added, and a fresh third store sees the combined result, in both sealed and plain form.
void TestBookmarkStore::twoStoresKeepEachOthersBookmarks()
{
    QFETCH(bool, seal);
    SecureKey key;
    fillKey(key, 'k');
    // Both are constructed before either unlocks, so neither has seen the other's writes yet.
    BookmarkStore first(json()), second(json());
    first.unlock(key, seal);
    second.unlock(key, seal);
    QVERIFY(first.add({"One", "https://one.test/"}));
    QVERIFY(second.add({"Two", "https://two.test/"}));
    QVERIFY(first.add({"Three", "https://three.test/"}));
    QVERIFY(second.removeUrl("https://one.test/"));
    QCOMPARE(titles(first.all()), (QStringList{"One", "Two", "Three"})); // as this store last saw it
    BookmarkStore third(json());
    third.unlock(key, seal);
    QCOMPARE(titles(third.all()), (QStringList{"Two", "Three"}));
}

QTEST_GUILESS_MAIN(TestBookmarkStore)
#include "test_bookmarkstore.moc"
