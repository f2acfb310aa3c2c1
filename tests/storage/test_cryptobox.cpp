/*
 * Checks CryptoBox's key derivation, authenticated sealing and sealed-file recognition, the file
 * helpers used around sealed data (backups, secure removal, atomic writes), and SecureKey's memory
 * handling. Derivation is compared with fixed expected bytes and with tables of accepted and
 * refused parameters. Sealing is tested by flipping, trimming or extending bytes of a sealed file
 * and of a bare box, where every failed open must leave the output untouched. Tests that change
 * process-wide state (resource limits, mount namespaces) or observe fork behaviour run their body
 * in a child through inChild, keeping the test process unaffected.
 */
#include "storage/cryptobox.h"
#include "storage/securekey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Copies size() bytes from data(), so hex comparisons see exactly the bytes the key holds.
QByteArray keyBytes(const SecureKey& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), key.size());
}

// QVERIFY inside this helper marks the test failed but returns only from the helper, so the caller
// goes on running.
void setKey(SecureKey& key, const QByteArray& bytes)
{
    QVERIFY(key.assign(bytes.constData(), static_cast<int>(bytes.size())));
}

// Returns permission bits including setuid, setgid and sticky; if stat fails, st stays zeroed and
// the result is 0.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Ordinary non-atomic write for setting up fixtures; true only when every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs body in a forked child and returns its exit status (or -1 if it died).
template <typename F> int inChild(F body)
{
    // The child leaves through _exit with the body's result, so it never returns into the test
    // framework or runs exit handlers and static destructors.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal yields -1, which differs from every code the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class TestCryptoBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownAnswers();
    void kdfBounds_data();
    void kdfBounds();
    void presets();
    void tamperTable_data();
    void tamperTable();
    void sealsFreshNonces();
    void recognisesSealedFiles_data();
    void recognisesSealedFiles();
    void secureKeyBounds();
    void secureKeyPageStaysPrivate();
    void backupNaming();
    void removeBackupsScansAllNumbers();
    void secureRemoveNeverWritesThroughLinks();
    void writeAtomicMakesPrivateFiles();
    void writeFailureKeepsOldFile_data();
    void writeFailureKeepsOldFile();
};

// Every derivation writes 32 bytes into out, compared against fixed hex strings.
void TestCryptoBox::knownAnswers()
{
    SecureKey out;
    // PBKDF2-HMAC-SHA256 of RFC 7914 section 11, first 32 bytes.
    QVERIFY(CryptoBox::pbkdf2("passwd", "salt", 1, out));
    QCOMPARE(keyBytes(out).toHex(), QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));

    // HKDF-SHA256 of RFC 5869 test case 3 (no salt, no info), first 32 bytes.
    SecureKey ikm;
    setKey(ikm, QByteArray(22, '\x0b'));
    QVERIFY(CryptoBox::hkdf(ikm, QByteArray(), out));
    QCOMPARE(keyBytes(out).toHex(), QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"));
    // Deriving into the input key itself gives the same bytes.
    QVERIFY(CryptoBox::hkdf(ikm, QByteArray(), ikm));
    QCOMPARE(keyBytes(ikm), keyBytes(out));

    // Argon2id, version 0x13, t=2, m=64 MiB, one lane.
    const CryptoBox::KdfParams argon{CryptoBox::kKdfArgon2id, 65536, 2, 1};
    QVERIFY(CryptoBox::deriveKey("password", "somesalt", argon, out));
    QCOMPARE(keyBytes(out).toHex(), QByteArray("09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7"));

    // A failed hkdf leaves out empty instead of keeping the 32 bytes from the previous call.
    SecureKey empty;
    QVERIFY(!CryptoBox::hkdf(empty, "x", out));
    QVERIFY(out.isEmpty());
}

// Rows probe each edge: Argon2id (kdf 1) takes 8192 KiB but not 8191 or 1048577, and refuses 0 or
// 17 passes and 0 or 9 lanes; PBKDF2 (kdf 2) takes 100000 iterations but not 99999 or 10000001;
// kdf ids 0 and 3 fail whatever the other fields are.
void TestCryptoBox::kdfBounds_data()
{
    QTest::addColumn<int>("kdf");
    QTest::addColumn<int>("memory");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("lanes");
    QTest::addColumn<bool>("works");
    QTest::newRow("argon2 smallest") << 1 << 8192 << 1 << 1 << true;
    QTest::newRow("argon2 memory 8191") << 1 << 8191 << 1 << 1 << false;
    QTest::newRow("argon2 17 passes") << 1 << 8192 << 17 << 1 << false;
    QTest::newRow("argon2 0 passes") << 1 << 8192 << 0 << 1 << false;
    QTest::newRow("argon2 9 lanes") << 1 << 8192 << 1 << 9 << false;
    QTest::newRow("argon2 0 lanes") << 1 << 8192 << 1 << 0 << false;
    QTest::newRow("argon2 over 1 GiB") << 1 << 1048577 << 1 << 1 << false;
    QTest::newRow("pbkdf2 99999") << 2 << 0 << 99999 << 0 << false;
    QTest::newRow("pbkdf2 100000") << 2 << 0 << 100000 << 0 << true;
    QTest::newRow("pbkdf2 10000001") << 2 << 0 << 10000001 << 0 << false;
    QTest::newRow("kdf 0") << 0 << 8192 << 1 << 1 << false;
    QTest::newRow("kdf 3") << 3 << 8192 << 100000 << 1 << false;
}

// kdfParamsSane and deriveKey must agree on every row.
void TestCryptoBox::kdfBounds()
{
    QFETCH(int, kdf);
    QFETCH(int, memory);
    QFETCH(int, iterations);
    QFETCH(int, lanes);
    QFETCH(bool, works);
    const CryptoBox::KdfParams p{static_cast<std::uint8_t>(kdf), static_cast<std::uint32_t>(memory),
                                 static_cast<std::uint32_t>(iterations), static_cast<std::uint32_t>(lanes)};
    QCOMPARE(CryptoBox::kdfParamsSane(p), works);
    SecureKey out;
    // An 8-byte starting value shows whether the call wrote: success leaves 32 bytes, refusal
    // leaves these 8.
    setKey(out, "previous");
    QCOMPARE(CryptoBox::deriveKey("pw", QByteArray(16, 's'), p, out), works);
    QCOMPARE(out.size(), works ? 32 : 8); // refused parameters never touch the output
}

// The normal preset is Argon2id with 64 MiB, 3 passes and 1 lane, while the light one halves the
// memory and adds a pass. With Argon2 forced unavailable, the default falls back to PBKDF2 at
// 600000 iterations, within the bounds kdfBounds accepts.
void TestCryptoBox::presets()
{
    const CryptoBox::KdfParams normal = CryptoBox::defaultKdf(false);
    const CryptoBox::KdfParams light = CryptoBox::defaultKdf(true);
    QCOMPARE(int(normal.kdf), 1);
    QCOMPARE(normal.memoryKiB, 65536u);
    QCOMPARE(normal.iterations, 3u);
    QCOMPARE(normal.lanes, 1u);
    QCOMPARE(light.memoryKiB, 32768u);
    QCOMPARE(light.iterations, 4u);

    CryptoBox::setArgon2ForcedUnavailable(true);
    const CryptoBox::KdfParams fallback = CryptoBox::defaultKdf(false);
    // The override is reset before any check, so a failing comparison cannot leave Argon2 disabled
    // for later tests.
    CryptoBox::setArgon2ForcedUnavailable(false);
    QCOMPARE(int(fallback.kdf), 2);
    QCOMPARE(fallback.memoryKiB, 0u);
    QCOMPARE(fallback.iterations, 600000u);
    QCOMPARE(fallback.lanes, 0u);
    QVERIFY(CryptoBox::kdfParamsSane(fallback));
}

// From the rows, a sealed file is 6 header bytes (magic from byte 0, version at 4, label length at
// 5), the label, a 12-byte nonce, a 16-byte tag, then ciphertext. With the 13-byte
// "vesk/settings", box is 19, so the nonce spans 19–30, the tag 31–46 and ciphertext starts at 47.
// boxOpens differs from opens where a change touches only the header or label, which the bare box
// lacks, or only the caller's AAD, which openFile does not take.
void TestCryptoBox::tamperTable_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("at");        // byte of the sealed file to flip; -2 is the last byte
    QTest::addColumn<bool>("opens");    // the sealed file
    QTest::addColumn<bool>("boxOpens"); // the bare box with the same change where it applies
    // The sealed file is the header (6 + 13 label bytes), then nonce, tag, ciphertext.
    const int box = 6 + 13;
    QTest::newRow("untouched") << "none" << -1 << true << true;
    QTest::newRow("nonce first byte") << "flip" << box << false << false;
    QTest::newRow("nonce last byte") << "flip" << box + 11 << false << false;
    QTest::newRow("tag first byte") << "flip" << box + 12 << false << false;
    QTest::newRow("tag last byte") << "flip" << box + 27 << false << false;
    QTest::newRow("ciphertext first byte") << "flip" << box + 28 << false << false;
    QTest::newRow("ciphertext last byte") << "flip" << -2 << false << false;
    QTest::newRow("magic") << "flip" << 0 << false << true;
    QTest::newRow("version") << "flip" << 4 << false << true;
    QTest::newRow("label length") << "flip" << 5 << false << true;
    QTest::newRow("label byte") << "flip" << 10 << false << true;
    QTest::newRow("truncated by one") << "truncate" << -1 << false << false;
    QTest::newRow("one byte appended") << "append" << -1 << false << false;
    QTest::newRow("wrong aad") << "aad" << -1 << true << false;
    QTest::newRow("wrong label") << "label" << -1 << false << true;
    QTest::newRow("wrong key") << "key" << -1 << false << false;
    QTest::newRow("31-byte key") << "key31" << -1 << false << false;
    QTest::newRow("33-byte key") << "key33" << -1 << false << false;
    QTest::newRow("label 0 bytes") << "label0" << -1 << false << true;
    QTest::newRow("label 255 bytes") << "label255" << -1 << true << true;
    // sealFile refuses empty labels and labels over 255 bytes, so those files come back empty and
    // cannot open.
    QTest::newRow("label 256 bytes") << "label256" << -1 << false << true;
}

// openKey is a separate copy, so the key rows change only the opening side while the file stays
// sealed with the original key.
void TestCryptoBox::tamperTable()
{
    QFETCH(QString, change);
    QFETCH(int, at);
    QFETCH(bool, opens);
    QFETCH(bool, boxOpens);

    SecureKey key;
    setKey(key, QByteArray(32, '\x42'));
    const QByteArray payload = "{\"filterExtra\":\"ads.example\"}";
    QByteArray label = "vesk/settings";
    if (change == "label0") label.clear();
    if (change == "label255") label = QByteArray(255, 'l');
    if (change == "label256") label = QByteArray(256, 'l');

    QByteArray file = CryptoBox::sealFile(key, label, payload);
    QCOMPARE(file.isEmpty(), label.isEmpty() || label.size() > 255);
    if (!file.isEmpty()) QCOMPARE(file.size(), 6 + label.size() + 28 + payload.size());

    SecureKey openKey;
    setKey(openKey, keyBytes(key));
    if (change == "key") setKey(openKey, QByteArray(32, '\x43'));
    // Keys of 31 and 33 bytes are refused for sealing too, by both the bare and the file form.
    if (change == "key31" || change == "key33") {
        const int n = change == "key31" ? 31 : 33;
        setKey(openKey, QByteArray(n, '\x42'));
        QVERIFY(CryptoBox::seal(openKey, payload, QByteArray()).isEmpty());
        QVERIFY(CryptoBox::sealFile(openKey, label, payload).isEmpty());
    }
    // -2 becomes the last byte, whose position depends on the payload size; -1 means no flip.
    const int flipAt = at == -2 ? int(file.size()) - 1 : at;
    // Flipping the lowest bit keeps the size and changes exactly one byte.
    if (change == "flip") file[flipAt] = char(file.at(flipAt) ^ 0x01);
    if (change == "truncate") file.chop(1);
    if (change == "append") file.append('\0');
    const QByteArray openLabel = change == "label" ? QByteArray("vesk/bookmarks") : label;

    // out starts with a marker so a failed open is shown to leave it unwritten.
    QByteArray out = "untouched";
    QCOMPARE(CryptoBox::openFile(openKey, openLabel, file, &out), opens);
    QCOMPARE(out, opens ? payload : QByteArray("untouched"));

    // The bare box under a caller's AAD follows the same rule.
    const QByteArray aad = "header";
    QByteArray bare = CryptoBox::seal(key, payload, aad);
    QCOMPARE(bare.size(), 28 + payload.size());
    // File offsets map onto the bare box by subtracting the 19-byte header: "nonce first byte" at
    // 19 flips bare byte 0, while "magic" at 0 gives -19 and flips nothing, so the bare box still
    // opens.
    const int bareAt = at == -2 ? int(bare.size()) - 1 : at - (6 + 13);
    if (change == "flip" && bareAt >= 0) bare[bareAt] = char(bare.at(bareAt) ^ 0x01);
    if (change == "truncate") bare.chop(1);
    if (change == "append") bare.append('\0');
    QCOMPARE(CryptoBox::open(openKey, bare, change == "aad" ? QByteArray("headex") : aad), boxOpens);
}

// Sealing the same plaintext and AAD twice gives different results that differ in the first 12
// bytes, the nonce, so each call draws its own nonce.
void TestCryptoBox::sealsFreshNonces()
{
    SecureKey key;
    setKey(key, QByteArray(32, '\x01'));
    const QByteArray a = CryptoBox::seal(key, "same", "aad");
    const QByteArray b = CryptoBox::seal(key, "same", "aad");
    QVERIFY(a != b);
    QVERIFY(a.left(12) != b.left(12));

    // An empty plaintext still gives 28 bytes, nonce plus tag, that open to an empty output
    // replacing the "x"; 27 bytes are too short to open.
    const QByteArray empty = CryptoBox::seal(key, QByteArray(), QByteArray());
    QCOMPARE(empty.size(), 28);
    QByteArray out = "x";
    QVERIFY(CryptoBox::open(key, empty, QByteArray(), &out));
    QVERIFY(out.isEmpty());
    QVERIFY(!CryptoBox::open(key, empty.left(27), QByteArray()));
    // The raw-pointer overload refuses a null key but accepts key.data().
    QVERIFY(!CryptoBox::open(static_cast<const unsigned char*>(nullptr), empty, QByteArray()));
    QVERIFY(CryptoBox::open(key.data(), empty, QByteArray()));

    // A 1 MiB payload round-trips unchanged.
    const QByteArray big(1 << 20, 'z');
    QByteArray bigOut;
    QVERIFY(CryptoBox::open(key, CryptoBox::seal(key, big, "a"), "a", &bigOut));
    QCOMPARE(bigOut, big);
}

// Six bytes are too few even with a matching start, seven are enough; a different version byte or
// a different prefix is rejected, as is empty input.
void TestCryptoBox::recognisesSealedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("sealed");
    QTest::newRow("six bytes") << QByteArray("VESS\x01\x00", 6) << false;
    QTest::newRow("seven bytes") << QByteArray("VESS\x01\x00\x00", 7) << true;
    QTest::newRow("version 2") << QByteArray("VESS\x02\x01x0000", 10) << false;
    QTest::newRow("other magic") << QByteArray("VESK2\x02\x01") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestCryptoBox::recognisesSealedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, sealed);
    QCOMPARE(CryptoBox::isSealedFile(bytes), sealed);
}

// SecureKey holds at most 64 bytes. A 65-byte assign fails and leaves the key empty with all 64
// bytes zeroed, not keeping the earlier contents; resize past 64 fails, resize(32) returns zeroed
// storage, and clear empties and zeroes the key.
void TestCryptoBox::secureKeyBounds()
{
    SecureKey key;
    QVERIFY(key.isEmpty());
    QVERIFY(key.assign(QByteArray(64, 'a').constData(), 64));
    QCOMPARE(key.size(), 64);
    QVERIFY(!key.assign(QByteArray(65, 'a').constData(), 65));
    QCOMPARE(key.size(), 0);
    QVERIFY(std::all_of(key.data(), key.data() + 64, [](unsigned char c) { return c == 0; }));
    QVERIFY(!key.resize(65));
    unsigned char* p = key.resize(32);
    QVERIFY(p);
    QVERIFY(std::all_of(p, p + 64, [](unsigned char c) { return c == 0; }));
    key.assign("abc", 3);
    key.clear();
    QVERIFY(key.isEmpty());
    QCOMPARE(int(key.data()[0]), 0);
}

void TestCryptoBox::secureKeyPageStaysPrivate()
{
    SecureKey key;
    setKey(key, QByteArray(32, '\x5a'));

    // A forked child gets a zeroed page, while the parent keeps its key.
    const int child = inChild([&key] {
        // The child checks every byte of the key's storage, not only the 32 in use, and exits 1 on
        // the first nonzero one.
        for (int i = 0; i < SecureKey::kCapacity; ++i)
            if (key.data()[i] != 0) return 1;
        return 0;
    });
    QCOMPARE(child, 0);
    QCOMPARE(keyBytes(key), QByteArray(32, '\x5a'));

    // The kernel's view of the page: no dump ("dd"), wiped on fork ("wf"), and
    // locked ("lc") when mlock was allowed.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QVERIFY(smaps.open(QIODevice::ReadOnly));
    const quintptr at = quintptr(key.data());
    QByteArray flags;
    bool inRegion = false;
    // Each mapping header "lo-hi ..." decides whether the key's address lies inside it, so only
    // the VmFlags line of the mapping holding the key is kept.
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-'), space = line.indexOf(' ');
        bool isStart = false, isEnd = false;
        if (dash > 0 && space > dash) {
            const quintptr lo = line.left(dash).toULongLong(&isStart, 16);
            const quintptr hi = line.mid(dash + 1, space - dash - 1).toULongLong(&isEnd, 16);
            if (isStart && isEnd) inRegion = lo <= at && at < hi;
        }
        if (inRegion && line.startsWith("VmFlags:")) flags = line;
    }
    QVERIFY2(!flags.isEmpty(), "key page not found in smaps");
    // Skips the "VmFlags:" prefix and splits the two-letter flags.
    const QList<QByteArray> f = flags.mid(8).simplified().split(' ');
    QVERIFY(f.contains("dd"));
    QVERIFY(f.contains("wf"));
    if (!key.isLocked()) QSKIP("mlock refused here (RLIMIT_MEMLOCK); lock not checked");
    QVERIFY(f.contains("lo"));
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmLck:")) QVERIFY(line.mid(6).trimmed().split(' ').first().toInt() >= 4);
}

// backupCopy and backupMove use base plus suffix, or else the first free numbered name. Any
// existing entry counts as taken, even a dangling link, so .1 and .2 are skipped and .3 is used.
// Backups get mode 0600. Moving a missing file or copying a folder returns empty.
void TestCryptoBox::backupNaming()
{
    QTemporaryDir dir;
    const QString base = dir.filePath("vault.bin");
    QVERIFY(writeFile(base, "old vault"));

    const QString first = CryptoBox::backupCopy(base, ".vesk1.bak");
    QCOMPARE(first, base + ".vesk1.bak");
    QVERIFY(writeFile(base + ".vesk1.bak.1", "taken"));
    QVERIFY(QFile::link(dir.filePath("nowhere"), base + ".vesk1.bak.2")); // a dangling link still takes the name
    QCOMPARE(CryptoBox::backupCopy(base, ".vesk1.bak"), base + ".vesk1.bak.3");
    QCOMPARE(modeOf(base + ".vesk1.bak.3"), mode_t(0600));
    QCOMPARE(CryptoBox::readAll(base + ".vesk1.bak.3"), QByteArray("old vault"));

    const QString moved = CryptoBox::backupMove(base, ".unreadable.bak");
    QCOMPARE(moved, base + ".unreadable.bak");
    QVERIFY(!QFileInfo::exists(base));
    QCOMPARE(modeOf(moved), mode_t(0600));
    QVERIFY(CryptoBox::backupMove(base, ".unreadable.bak").isEmpty()); // nothing left to move
    QVERIFY(CryptoBox::backupCopy(dir.path(), ".bak").isEmpty());      // folders are not backed up

    // Every name taken: no backup, and the file stays where it is.
    const QString full = dir.filePath("settings.bin");
    QVERIFY(writeFile(full, "sealed"));
    QVERIFY(writeFile(full + ".x", ""));
    for (int n = 1; n <= 999; ++n)
        QVERIFY(writeFile(full + ".x." + QString::number(n), ""));
    QVERIFY(CryptoBox::backupMove(full, ".x").isEmpty());
    QCOMPARE(CryptoBox::readAll(full), QByteArray("sealed"));

    // readAll reports through opened whether the file could be opened, telling a missing file
    // apart from an empty one.
    bool opened = true;
    QVERIFY(CryptoBox::readAll(dir.filePath("missing"), &opened).isEmpty());
    QVERIFY(!opened);
}

// removeBackups deletes the base name and numbered copies up to .999, skipping gaps such as .1 and
// .2, and returns how many it removed: 3 here. .1000 is beyond the range and stays.
void TestCryptoBox::removeBackupsScansAllNumbers()
{
    QTemporaryDir dir;
    const QString base = dir.filePath("bookmarks.json.plain.bak");
    for (const QString& name : QStringList{base, base + ".3", base + ".999"})
        QVERIFY(writeFile(name, "secret"));
    QVERIFY(writeFile(base + ".1000", "not ours"));
    QCOMPARE(CryptoBox::removeBackups(base), 3);
    QVERIFY(!QFileInfo::exists(base));
    QVERIFY(!QFileInfo::exists(base + ".999"));
    QVERIFY(QFileInfo::exists(base + ".1000"));
    QCOMPARE(CryptoBox::removeBackups(base), 0);
}

// secureRemove removes a symlink itself and leaves its target intact. A hard link to the target is
// only unlinked, so the shared data survives.
void TestCryptoBox::secureRemoveNeverWritesThroughLinks()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QVERIFY(writeFile(target, "keep me"));

    const QString symlink = dir.filePath("vault.bin.vesk1.bak");
    QVERIFY(QFile::link(target, symlink));
    QVERIFY(CryptoBox::secureRemove(symlink));
    QVERIFY(!QFileInfo(symlink).isSymLink());
    QCOMPARE(CryptoBox::readAll(target), QByteArray("keep me"));

    const QString hardlink = dir.filePath("hard");
    QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(hardlink).constData()), 0);
    QVERIFY(CryptoBox::secureRemove(hardlink));
    QVERIFY(!QFileInfo::exists(hardlink));
    QCOMPARE(CryptoBox::readAll(target), QByteArray("keep me"));

    // A plain file is overwritten before it is unlinked: an open handle sees zeros.
    QFile held(target);
    QVERIFY(held.open(QIODevice::ReadOnly));
    QVERIFY(CryptoBox::secureRemove(target));
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(held.readAll(), QByteArray(7, '\0'));
    QVERIFY(!CryptoBox::secureRemove(target));
}

// writeAtomic creates missing parent folders with mode 0700 and the file with 0600, handles empty
// and 300000-byte contents, and leaves only the one file in the folder, hidden names included, so
// no temporary file remains.
void TestCryptoBox::writeAtomicMakesPrivateFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new/deeper/settings.bin");
    QVERIFY(CryptoBox::writeAtomic(path, "first"));
    QCOMPARE(modeOf(dir.filePath("new/deeper")), mode_t(0700));
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(CryptoBox::writeAtomic(path, QByteArray()));
    QCOMPARE(QFileInfo(path).size(), 0);
    QVERIFY(CryptoBox::writeAtomic(path, QByteArray(300000, 'x')));
    QCOMPARE(QFileInfo(path).size(), 300000);
    QCOMPARE(QDir(dir.filePath("new/deeper")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestCryptoBox::writeFailureKeepsOldFile_data()
{
    QTest::addColumn<QString>("limit");
    QTest::newRow("file-size limit") << "fsize";
    QTest::newRow("full tmpfs") << "tmpfs";
}

// In a child, writing 500 bytes is made to fail, either through a 100-byte file-size limit or a 64
// KiB tmpfs filled to capacity. writeAtomic must report failure, keep the old 1000 bytes and leave
// no vault.bin.* file. Skip means a private mount could not be set up there; Setup means writing
// the fixtures failed.
void TestCryptoBox::writeFailureKeepsOldFile()
{
    QFETCH(QString, limit);
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/vault.bin";
    // A byte pattern of i*7 rather than a constant, so a partial overwrite would show.
    QByteArray old(1000, '\0');
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i * 7);

    enum { Ok = 0, Reported = 1, Changed = 2, Skip = 77, Setup = 78 };
    const int rc = inChild([&]() -> int {
        if (limit == "tmpfs") {
            // A private mount namespace keeps the tmpfs over folder visible only to this child.
            if (::unshare(CLONE_NEWNS) != 0) return Skip;
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Skip;
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
                return Skip;
            // The old file is written onto the tmpfs first, then 512-byte blocks fill it until a
            // write falls short.
            if (!writeFile(path, old)) return Setup;
            QFile filler(folder + "/filler");
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Setup;
            const QByteArray block(512, 'f');
            while (filler.write(block) == block.size()) {
            }
            filler.close();
        } else {
            if (!writeFile(path, old)) return Setup;
            ::signal(SIGXFSZ, SIG_IGN);
            // The old 1000 bytes are written before the limit is set, so only the new 500-byte
            // write runs into it.
            const rlimit rl{100, 100};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return Setup;
        }
        if (CryptoBox::writeAtomic(path, QByteArray(500, 'n'))) return Reported;
        if (CryptoBox::readAll(path) != old) return Changed;
        // filter matches any name containing "vault.bin.", catching leftover temporary or backup
        // files.
        if (QDir(folder).entryList(QDir::Files | QDir::Hidden).filter("vault.bin.").size() != 0) return Changed;
        return Ok;
    });
    if (rc == Skip) QSKIP("cannot mount a tmpfs here");
    QCOMPARE(rc, int(Ok));
    // Only the file-size case wrote into the parent's view of the folder, so only it can be
    // checked again here.
    if (limit == "fsize") QCOMPARE(CryptoBox::readAll(path), old);
}

QTEST_GUILESS_MAIN(TestCryptoBox)
#include "test_cryptobox.moc"
