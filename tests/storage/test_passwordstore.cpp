/*
 * Tests the password vault from outside: each test works on data/vault.bin in a fresh temporary
 * folder, makes it with create, changes it through upsert, removeHost and changeMasterPassword,
 * and checks both the reopened store and the raw file bytes. Some tests damage or replace the file
 * by hand, with writeFile, before a second store tries unlock. The same executable also serves as
 * a child writer: main sends "--writer" runs to runWriter, which the crash and two-process tests
 * start with QProcess. A checked-in legacy VESK1 file and a Node reader script check the format
 * against code outside this program.
 */
#include "../support/freedmemory.h"
#include "../support/testenv.h"
#include "storage/bookmarkstore.h"
#include "storage/cryptobox.h"
#include "storage/loginrows.h"
#include "storage/passwordstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One master password shared by the test process and every child writer, so either side can unlock
// the other's vault.
const QString kPassword = QStringLiteral("correct horse");

// Keeps the stores' order, so tests can compare the list of hosts and their order at once.
QStringList hostsOf(const QList<SavedLogin>& logins)
{
    QStringList hosts;
    for (const SavedLogin& l : logins)
        hosts << l.host;
    return hosts;
}

// An empty array stands for failure, which is what a locked store must give; a real subkey always
// has bytes.
QByteArray subkeyBytes(const PasswordStore& store, const QByteArray& info)
{
    SecureKey key;
    if (!store.subkey(info, key)) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(key.data()), key.size());
}

// Truncates first and fails on a short write, so a damaged vault is written byte for byte, with no
// old tail left behind.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Child roles of this executable, for the crash and two-process tests.
int runWriter(const QStringList& args)
{
    // Arguments come from app.arguments(): [0] is the program, [1] "--writer", [2] the role
    // ("crash" or anything else for sharing), [3] the data folder, then for sharing [4] a tag and
    // [5] a count.
    const QString dir = args.value(3);
    PasswordStore store(dir + "/vault.bin", true);
    if (!store.unlock(kPassword)) return 2;
    if (args.value(2) == "crash") {
        // Appends site-N after site-N-1 until killed, so that every state on disk
        // is a prefix of the sequence.
        int next = int(store.all().size());
        // "ready" is flushed only after unlock has succeeded, so the parent's waitForReadyRead
        // returns once the writer is already saving, and the kill lands during saves rather than
        // during key derivation.
        QFile out;
        out.open(stdout, QIODevice::WriteOnly);
        out.write("ready\n");
        out.flush();
        // The loop ends only by SIGKILL or a failed upsert (exit 3); the count starts at the
        // current number of logins, so each run extends the prefix.
        for (;;)
            if (!store.upsert({QStringLiteral("site-%1").arg(next++), "u", "p"})) return 3;
    }
    // The bookmarks are unlocked with a subkey of the vault, so both writers must derive the same
    // key from the shared vault for their bookmarks to land in one readable file.
    BookmarkStore bookmarks(dir + "/bookmarks.json");
    SecureKey key;
    if (!store.subkey("vesk/bookmarks", key)) return 4;
    bookmarks.unlock(key, true);
    const QString tag = args.value(4);
    // Each round saves the vault and then the bookmarks, so the other process's saves interleave
    // with both files; exit codes 5 and 6 tell which save failed.
    for (int i = 0; i < args.value(5).toInt(); ++i) {
        const QString name = tag + QString::number(i);
        if (!store.upsert({name, "u", "p"})) return 5;
        if (!bookmarks.add({name, "https://" + name + ".test/"})) return 6;
    }
    return 0;
}

} // namespace

class TestPasswordStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keepsLoginsAcrossUnlocks();
    void passwordsLeaveNoUnwipedCopy();
    void readsLoginRows_data();
    void readsLoginRows();
    void upsertAndRemoveRules();
    void lockForgetsEverything();
    void headerFieldFlips_data();
    void headerFieldFlips();
    void boundarySizes_data();
    void boundarySizes();
    void changesMasterPassword();
    void choosesPbkdf2WithoutArgon2();
    void upgradesLegacyVault();
    void failedUpgradeKeepsLegacyVault();
    void independentReaderOpensVault_data();
    void independentReaderOpensVault();
    void crashWhileSavingKeepsVault();
    void twoProcessesLoseNothing();

private:
    // create makes the data folder itself, while the legacy tests must mkpath it before writing
    // the file by hand.
    QString vault() const { return dir->filePath("data/vault.bin"); }
    // Rebuilt in init, so every test starts from an empty folder and no vault carries over.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestPasswordStore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Undoes a forced PBKDF2 from an earlier test that failed before resetting it.
    CryptoBox::setArgon2ForcedUnavailable(false);
}

void TestPasswordStore::keepsLoginsAcrossUnlocks()
{
    {
        PasswordStore store(vault(), true);
        QVERIFY(!store.exists());
        // With no vault yet, unlock fails instead of making one; only create writes a new file.
        QVERIFY(!store.unlock(kPassword));
        QVERIFY(store.create(kPassword));
        QCOMPARE(QFileInfo(vault()).size(), 125); // header, and "[]" in a 30-byte box
        QVERIFY(store.upsert({"mail.example", "ann", "pässword \"1\""}));
        QVERIFY(store.upsert({"shop.example", "bob", "hunter2"}));
        // A second create never overwrites an existing vault.
        QVERIFY(!store.create("other"));
    }
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(vault()).constData(), &st), 0);
    // Only the owner may read or write the vault, whatever the process umask allows.
    QCOMPARE(st.st_mode & 0777, 0600u);

    PasswordStore store(vault(), true);
    // The password is compared exactly: one changed letter case fails and leaves the store locked.
    QVERIFY(!store.unlock("correct horsE"));
    QVERIFY(!store.isUnlocked());
    QVERIFY(store.unlock(kPassword));
    const QList<SavedLogin> all = store.all();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].host, QString("mail.example"));
    QCOMPARE(all[0].password, QString("pässword \"1\""));
    QCOMPARE(all[1].user, QString("bob"));
    QVERIFY(PasswordStore::looksLikeVault(CryptoBox::readAll(vault())));
}

// Saving and reading the login list leave no copy of a password in freed
// memory: the JSON text and every buffer on the way are wiped first.
void TestPasswordStore::passwordsLeaveNoUnwipedCopy()
{
    const QString secret = QStringLiteral("Zq8-login-secret-4471");
    PasswordStore store(vault(), true);
    QVERIFY(store.create(kPassword));
    const SavedLogin login{"a.example", "ann", secret};
    // The test keeps its own UTF-8 copy alive past stop(), so only buffers freed by the store can
    // be counted.
    const QByteArray utf8 = secret.toUtf8(); // freed only after the watch
    FreedMemory::watch(utf8);
    QVERIFY(store.upsert(login));
    store.lock();
    QVERIFY(store.unlock(kPassword));
    QCOMPARE(store.all().value(0).password, secret);
    store.lock();
    // Locking before stop() matters: the store's buffers from the last unlock must be freed, and
    // wiped, before the count is taken.
    QCOMPARE(FreedMemory::stop(), 0);
}

void TestPasswordStore::readsLoginRows_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    // Each expected row joins one login's three fields with "|"; an empty field means the key was
    // absent or its value was not a string.
    QTest::addColumn<QStringList>("rows"); // host|user|password
    QTest::newRow("empty list") << QByteArray(" [ ] ") << true << QStringList();
    QTest::newRow("escapes and other scripts")
        << QByteArray(R"([{"host":"a.example","user":"\u00e4nn","password":"q\"\\\/\b\f\n\r\t\ud83d\ude00é"}])") << true
        << QStringList{QString::fromUtf8("a.example|änn|q\"\\/\b\f\n\r\t😀é")};
    QTest::newRow("written by Qt, indented, other keys")
        << QByteArray("[\n    {\n        \"extra\": [1, {\"x\": null}, true, -2.5e3],\n        \"host\": \"h\",\n"
                      "        \"password\": \"p\",\n        \"user\": \"u\"\n    }\n]\n")
        << true << QStringList{"h|u|p"};
    // The rows show that reading is per element: a number or string in the list becomes an empty
    // login, and a non-string value becomes an empty field, without failing the whole read.
    QTest::newRow("element no object, value no string")
        << QByteArray(R"([3, {"host":7,"user":"u","password":false}, "x"])") << true << QStringList{"||", "|u|", "||"};
    QTest::newRow("repeated key, the last counts")
        << QByteArray(R"([{"password":"a","password":"b"}])") << true << QStringList{"||b"};
    // An unpaired surrogate escape is kept as the replacement character, followed by the text
    // after it.
    QTest::newRow("lone surrogate") << QByteArray(R"([{"user":"\ud800x"}])") << true
                                    << QStringList{QString::fromUtf8("|\xef\xbf\xbdx|")};
    QTest::newRow("object, not list") << QByteArray(R"({"host":"h"})") << false << QStringList();
    QTest::newRow("trailing comma") << QByteArray(R"([{"host":"h"},])") << false << QStringList();
    QTest::newRow("text after the list") << QByteArray("[] x") << false << QStringList();
    QTest::newRow("unterminated string") << QByteArray(R"([{"host":"h)") << false << QStringList();
    // Read as leniently as Qt's reader, which wrote and read vaults before.
    QTest::newRow("raw line feed in a string") << QByteArray("[{\"host\":\"a\nb\"}]") << true << QStringList{"a\nb||"};
    QTest::newRow("unknown escape") << QByteArray(R"([{"host":"\x"}])") << true << QStringList{"x||"};
    QTest::newRow("short unicode escape") << QByteArray(R"([{"host":"\u12"}])") << false << QStringList();
    QTest::newRow("bad number") << QByteArray(R"([{"n":01}])") << false << QStringList();
    // 2000 nested lists are refused rather than read to full depth.
    QTest::newRow("too deep") << QByteArray(2000, '[') + QByteArray(2000, ']') << false << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QStringList();
}

void TestPasswordStore::readsLoginRows()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QStringList, rows);
    // A successful read replaces this entry, as the "empty list" row shows by expecting no rows,
    // while a failed read must leave it alone.
    QList<SavedLogin> logins{{"keep", "me", "old"}};
    QCOMPARE(LoginRows::fromJson(json, logins), ok);
    if (!ok) {
        QCOMPARE(logins.size(), 1); // a failed read changes nothing
        return;
    }
    QStringList read;
    for (const SavedLogin& l : logins)
        read << l.host + '|' + l.user + '|' + l.password;
    QCOMPARE(read, rows);
    // What is written reads back the same, and is JSON for any reader.
    QList<SavedLogin> again;
    // The round trip compares passwords only, since those carry the escapes and other scripts that
    // toJson must write back exactly.
    const QByteArray written = LoginRows::toJson(logins);
    QVERIFY(LoginRows::fromJson(written, again));
    QCOMPARE(again.size(), logins.size());
    for (int i = 0; i < logins.size(); ++i)
        QCOMPARE(again[i].password, logins[i].password);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(written, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.array().size(), logins.size());
    if (!logins.isEmpty()) QCOMPARE(doc.array().last().toObject().value("password").toString(), logins.last().password);
}

void TestPasswordStore::upsertAndRemoveRules()
{
    PasswordStore store(vault(), true);
    QVERIFY(store.create(kPassword));
    QVERIFY(store.upsert({"a.example", "ann", "one"}));
    QVERIFY(store.upsert({"a.example", "ann", "two"}));
    // Users are matched case by case: "Ann" is a second login on the same host, while the second
    // "ann" replaced the first, giving three logins with "two" first.
    QVERIFY(store.upsert({"a.example", "Ann", "three"}));
    QVERIFY(store.upsert({"sub.a.example", "ann", "four"}));
    QCOMPARE(store.all().size(), 3);
    QCOMPARE(store.all()[0].password, QString("two"));

    // removeHost drops every login with exactly that host, both users here, and leaves the
    // subdomain; an unknown host still counts as success.
    QVERIFY(store.removeHost("a.example"));
    QCOMPARE(hostsOf(store.all()), QStringList{"sub.a.example"});
    QVERIFY(store.removeHost("nothing.example"));

    store.lock();
    QVERIFY(store.unlock(kPassword));
    QCOMPARE(hostsOf(store.all()), QStringList{"sub.a.example"});
}

void TestPasswordStore::lockForgetsEverything()
{
    PasswordStore store(vault(), true);
    QVERIFY(store.create(kPassword));
    QVERIFY(store.upsert({"a.example", "ann", "one"}));
    QVERIFY(!subkeyBytes(store, "vesk/bookmarks").isEmpty());
    const QByteArray before = CryptoBox::readAll(vault());
    // After lock, reads come back empty, the subkey is gone and both writes fail, all without
    // touching the file bytes taken before.
    store.lock();
    QVERIFY(store.all().isEmpty());
    QVERIFY(subkeyBytes(store, "vesk/bookmarks").isEmpty());
    QVERIFY(!store.upsert({"b.example", "bob", "two"}));
    QVERIFY(!store.removeHost("a.example"));
    QCOMPARE(CryptoBox::readAll(vault()), before);
}

void TestPasswordStore::headerFieldFlips_data()
{
    // The offsets follow the VESK2 header: magic 0 to 4, version 5, kdf id 6, memory 7 to 10,
    // iterations 11 to 14, lanes 15 to 18, a 16-byte salt 19 to 34, then the wrapped key box
    // (nonce 35, tag 47, key 63 to 94) and the logins box from 95.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value"); // -1 flips the lowest bit, else the byte is set
    QTest::newRow("magic first") << 0 << -1;
    QTest::newRow("magic last") << 4 << -1;
    QTest::newRow("version 3") << 5 << 3;
    QTest::newRow("kdf id 0") << 6 << 0;
    QTest::newRow("kdf id 2") << 6 << 2;
    QTest::newRow("kdf id 3") << 6 << 3;
    QTest::newRow("memory high byte") << 7 << -1;
    QTest::newRow("memory low byte") << 10 << -1;
    QTest::newRow("iterations high byte") << 11 << -1;
    QTest::newRow("iterations low byte") << 14 << -1;
    QTest::newRow("lanes high byte") << 15 << -1;
    QTest::newRow("lanes low byte") << 18 << -1;
    QTest::newRow("salt first") << 19 << -1;
    QTest::newRow("salt last") << 34 << -1;
    QTest::newRow("wrapped nonce") << 35 << -1;
    QTest::newRow("wrapped tag") << 47 << -1;
    QTest::newRow("wrapped key first") << 63 << -1;
    QTest::newRow("wrapped key last") << 94 << -1;
    QTest::newRow("logins nonce") << 95 << -1;
    QTest::newRow("logins tag") << 107 << -1;
    QTest::newRow("logins ciphertext") << 123 << -1;
}

void TestPasswordStore::headerFieldFlips()
{
    QFETCH(int, offset);
    QFETCH(int, value);
    {
        PasswordStore store(vault(), true);
        QVERIFY(store.create(kPassword));
        QVERIFY(store.upsert({"a.example", "ann", "one"}));
    }
    QByteArray file = CryptoBox::readAll(vault());
    // For value -1 the lowest bit is flipped, so "magic first" changes 'V' into another letter;
    // otherwise the byte is overwritten, which tests version and kdf ids the reader must not
    // accept.
    file[offset] = value < 0 ? char(file.at(offset) ^ 0x01) : char(value);
    QVERIFY(writeFile(vault(), file));
    PasswordStore store(vault(), true);
    QVERIFY(!store.unlock(kPassword));
    QVERIFY(store.all().isEmpty());
    // The file compared is the damaged one, so unlock must neither repair nor replace it.
    QCOMPARE(CryptoBox::readAll(vault()), file); // a failed unlock writes nothing
}

void TestPasswordStore::boundarySizes_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("json"); // the data box's plaintext for the "payload" rows
    // Each cut lands on a field edge: 5 keeps only the magic, 6 adds the version, 35 ends at the
    // salt, 95 is the whole header with no logins box, and 122 leaves the box one byte short.
    for (int size : {0, 5, 6, 34, 35, 94, 95, 122})
        QTest::newRow(qPrintable(QStringLiteral("cut to %1").arg(size))) << "cut" << size << false << QByteArray();
    // A 95-byte header plus a 12-byte nonce and a 16-byte tag gives 123 with nothing sealed; "[]"
    // or "{}" adds 2 for 125, so only the contents decide whether it opens.
    QTest::newRow("123: empty plaintext") << "payload" << 123 << false << QByteArray();
    QTest::newRow("125: object, not a list") << "payload" << 125 << false << QByteArray("{}");
    QTest::newRow("125: empty list") << "payload" << 125 << true << QByteArray("[]");
    QTest::newRow("VESK1 of 48 bytes") << "v1" << 48 << false << QByteArray();
}

void TestPasswordStore::boundarySizes()
{
    QFETCH(QString, shape);
    QFETCH(int, size);
    QFETCH(bool, opens);
    QFETCH(QByteArray, json);
    QByteArray file;
    {
        PasswordStore store(vault(), true);
        QVERIFY(store.create(kPassword));
        file = CryptoBox::readAll(vault());
        if (shape == "payload") {
            // A data box with other contents, sealed under the vault's own data key.
            SecureKey dataKey;
            QVERIFY(store.subkey("vesk/vault", dataKey));
            // The created file's first 95 bytes are kept and given to seal as well, so the box
            // opens under the right key and only the plaintext differs.
            file = file.left(95) + CryptoBox::seal(dataKey, json, file.left(95));
        }
    }
    if (shape == "cut") file.truncate(size);
    // 5 magic bytes plus 43 filler give 48, which must be refused as a legacy file too short to be
    // one.
    if (shape == "v1") file = QByteArray("VESK1") + QByteArray(43, 'x');
    QCOMPARE(file.size(), size);
    QVERIFY(writeFile(vault(), file));
    PasswordStore store(vault(), true);
    QCOMPARE(store.unlock(kPassword), opens);
}

void TestPasswordStore::changesMasterPassword()
{
    PasswordStore store(vault(), true);
    QVERIFY(store.create(kPassword));
    QVERIFY(store.upsert({"a.example", "ann", "one"}));
    // Kept to show that the data key, and with it the bookmarks subkey, outlives the password
    // change; only the wrapping of that key changes.
    const QByteArray bookmarksKey = subkeyBytes(store, "vesk/bookmarks");
    const QByteArray before = CryptoBox::readAll(vault());

    // A wrong current password refuses the change and leaves the file exactly as it was.
    QVERIFY(!store.changeMasterPassword("wrong", "new secret"));
    QCOMPARE(CryptoBox::readAll(vault()), before);
    QVERIFY(store.changeMasterPassword(kPassword, "new secret"));
    QCOMPARE(hostsOf(store.all()), QStringList{"a.example"});

    PasswordStore other(vault(), true);
    QVERIFY(!other.unlock(kPassword));
    QVERIFY(other.unlock("new secret"));
    QCOMPARE(hostsOf(other.all()), QStringList{"a.example"});
    QCOMPARE(subkeyBytes(other, "vesk/bookmarks"), bookmarksKey);

    // From the locked state the store unlocks itself with the current password.
    other.lock();
    // other is locked here, so the change must first unlock with "new secret" and leaves the store
    // unlocked afterwards.
    QVERIFY(other.changeMasterPassword("new secret", kPassword));
    QVERIFY(other.isUnlocked());
    // The first store's next save keeps the password changed elsewhere.
    QVERIFY(store.upsert({"b.example", "bob", "two"}));
    PasswordStore third(vault(), true);
    QVERIFY(third.unlock(kPassword));
    QCOMPARE(hostsOf(third.all()), (QStringList{"a.example", "b.example"}));
}

void TestPasswordStore::choosesPbkdf2WithoutArgon2()
{
    CryptoBox::setArgon2ForcedUnavailable(true);
    PasswordStore store(vault(), false);
    QVERIFY(store.create(kPassword));
    const QByteArray file = CryptoBox::readAll(vault());
    // The 13 bytes from offset 6 are kdf id, memory, iterations and lanes: PBKDF2 writes id 2,
    // memory 0, 0x000927c0 (600000) iterations and lanes 0.
    QCOMPARE(file.mid(6, 13).toHex(), QByteArray("02"
                                                 "00000000"
                                                 "000927c0"
                                                 "00000000"));
    store.lock();
    QVERIFY(store.unlock(kPassword));
    CryptoBox::setArgon2ForcedUnavailable(false);
    PasswordStore normal(vault(), false);
    QVERIFY(normal.unlock(kPassword));
    // Changing to the same password still rewrites the header, which now picks Argon2id with id 1,
    // memory 0x00010000, 3 iterations and 1 lane.
    QVERIFY(normal.changeMasterPassword(kPassword, kPassword));
    QCOMPARE(CryptoBox::readAll(vault()).mid(6, 13).toHex(), QByteArray("01"
                                                                        "00010000"
                                                                        "00000003"
                                                                        "00000001"));
}

void TestPasswordStore::upgradesLegacyVault()
{
    // Made by tests/storage/reader/vaultreader.mjs make-v1 (Node's crypto).
    const QByteArray legacy = CryptoBox::readAll(TestEnv::sourceDir() + "/tests/storage/data/vault-vesk1.bin");
    QVERIFY(legacy.startsWith("VESK1"));
    QVERIFY(QDir().mkpath(dir->filePath("data")));
    QVERIFY(writeFile(vault(), legacy));

    PasswordStore store(vault(), true);
    // A wrong password must leave the legacy file untouched, without making a backup or starting
    // an upgrade.
    QVERIFY(!store.unlock("wrong"));
    QCOMPARE(CryptoBox::readAll(vault()), legacy);
    QVERIFY(store.unlock(kPassword));
    const QList<SavedLogin> all = store.all();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].password, QString::fromUtf8("p\u00e4ss \"1\""));
    QCOMPARE(all[1].host, QString("shop.example"));
    // The first successful unlock rewrites the file as VESK2 and keeps the old bytes beside it in
    // a .vesk1.bak file that only the owner can read.
    QVERIFY(CryptoBox::readAll(vault()).startsWith("VESK2"));
    QCOMPARE(CryptoBox::readAll(vault() + ".vesk1.bak"), legacy);
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(vault() + ".vesk1.bak").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);

    PasswordStore again(vault(), true);
    QVERIFY(again.unlock(kPassword));
    QCOMPARE(again.all().size(), 2);
    // Opening the upgraded vault again removes the backup, so it lasts only until a VESK2 file has
    // been read back.
    QVERIFY(!QFileInfo::exists(vault() + ".vesk1.bak"));
}

void TestPasswordStore::failedUpgradeKeepsLegacyVault()
{
    const QByteArray legacy = CryptoBox::readAll(TestEnv::sourceDir() + "/tests/storage/data/vault-vesk1.bin");
    QVERIFY(QDir().mkpath(dir->filePath("data")));
    QVERIFY(writeFile(vault(), legacy));
    // The backup copy fits under the file-size limit, the bigger VESK2 file does not.
    const rlim_t limit = rlim_t(legacy.size()) + 40;
    // The limit is set in a child, so it binds only that process and the parent keeps writing
    // normally afterwards.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        PasswordStore store(vault(), true);
        const bool unlocked = store.unlock(kPassword);
        ::_exit(unlocked ? 1 : store.all().isEmpty() ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(CryptoBox::readAll(vault()), legacy);
    // The failed upgrade removes its own backup and keeps the legacy file byte for byte.
    QVERIFY(!QFileInfo::exists(vault() + ".vesk1.bak"));

    PasswordStore store(vault(), true);
    QVERIFY(store.unlock(kPassword));
    // Without the limit, the same legacy file now upgrades normally.
    QVERIFY(CryptoBox::readAll(vault()).startsWith("VESK2"));
}

void TestPasswordStore::independentReaderOpensVault_data()
{
    QTest::addColumn<bool>("argon2");
    QTest::newRow("PBKDF2") << false;
    QTest::newRow("Argon2id") << true;
}

void TestPasswordStore::independentReaderOpensVault()
{
    QFETCH(bool, argon2);
    // Forcing Argon2 off only around create picks the kdf; re-enabling it before the upserts shows
    // that saves keep the vault's kdf, as byte 6 still shows 1 or 2.
    CryptoBox::setArgon2ForcedUnavailable(!argon2);
    PasswordStore store(vault(), false);
    QVERIFY(store.create(kPassword));
    CryptoBox::setArgon2ForcedUnavailable(false);
    QVERIFY(store.upsert({"mail.example", "ann", "pä\\ss\"word"}));
    QVERIFY(store.upsert({"shop.example", "bob", "%1 %2"}));
    QCOMPARE(int(CryptoBox::readAll(vault()).at(6)), argon2 ? 1 : 2);

    QProcess node;
    node.start("node", {TestEnv::sourceDir() + "/tests/storage/reader/vaultreader.mjs", "open", vault(), kPassword});
    if (!node.waitForStarted()) QSKIP("node is not installed");
    QVERIFY(node.waitForFinished(60000));
    // Exit code 3 from the reader means its hash library is missing, which skips the test instead
    // of failing it.
    if (node.exitCode() == 3) QSKIP("hash-wasm is not installed for the reader (scripts/setup.sh installs it)");
    QCOMPARE(node.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].toObject().value("password").toString(), QString("pä\\ss\"word"));
    QCOMPARE(rows[1].toObject().value("host").toString(), QString("shop.example"));

    node.start("node", {TestEnv::sourceDir() + "/tests/storage/reader/vaultreader.mjs", "open", vault(), "wrong"});
    QVERIFY(node.waitForFinished(60000));
    // Exit code 1 from the reader means the wrong password was refused.
    QCOMPARE(node.exitCode(), 1);
}

void TestPasswordStore::crashWhileSavingKeepsVault()
{
    {
        PasswordStore store(vault(), true);
        QVERIFY(store.create(kPassword));
    }
    // VESK_KILL_ROUNDS runs a longer loop for a measurement.
    const int rounds =
        qEnvironmentVariableIntValue("VESK_KILL_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VESK_KILL_ROUNDS") : 25;
    int saved = 0, old = 0, fresh = 0;
    QStringList failures;
    for (int round = 0; round < rounds; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {"--writer", "crash", dir->filePath("data")});
        QVERIFY(writer.waitForReadyRead(30000));
        QThread::msleep(5 + QRandomGenerator::global()->bounded(60));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        PasswordStore store(vault(), true);
        const QStringList hosts = store.unlock(kPassword) ? hostsOf(store.all()) : QStringList{"(unreadable)"};
        // Each state must be site-0, site-1 and so on with nothing skipped, and never shorter than
        // the last one read; an unreadable vault shows as "(unreadable)" and fails the check.
        bool prefix = hosts.size() >= saved; // nothing that reached the disk is lost
        for (int i = 0; prefix && i < hosts.size(); ++i)
            prefix = hosts[i] == QStringLiteral("site-%1").arg(i);
        if (!prefix) {
            failures << QStringLiteral("round %1: %2").arg(round).arg(hosts.join(' '));
            continue;
        }
        // The reference chosen by the condition is incremented: old counts rounds killed before
        // any new save reached disk, fresh counts rounds that added logins.
        ++(hosts.size() == saved ? old : fresh);
        saved = int(hosts.size());
    }
    qInfo("vault kill loop: kills %d, old %d, new %d, failures %d", rounds, old, fresh, int(failures.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    // At least one round must have saved something, or the loop would pass without testing a kill
    // during a save.
    QVERIFY(saved > 0);
}

void TestPasswordStore::twoProcessesLoseNothing()
{
    {
        PasswordStore store(vault(), true);
        QVERIFY(store.create(kPassword));
    }
    // Each writer adds 15 logins and 15 bookmarks, so a save that overwrote the other process's
    // work would show as a missing a or b name.
    const int n = 15;
    QProcess a, b;
    a.start(QCoreApplication::applicationFilePath(),
            {"--writer", "share", dir->filePath("data"), "a", QString::number(n)});
    b.start(QCoreApplication::applicationFilePath(),
            {"--writer", "share", dir->filePath("data"), "b", QString::number(n)});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    PasswordStore store(vault(), true);
    QVERIFY(store.unlock(kPassword));
    QStringList hosts = hostsOf(store.all());
    // Both lists are sorted, because the two processes interleave their saves in no fixed order.
    hosts.sort();
    QStringList expected;
    for (const char* tag : {"a", "b"})
        for (int i = 0; i < n; ++i)
            expected << QString::fromLatin1(tag) + QString::number(i);
    expected.sort();
    QCOMPARE(hosts, expected);

    // The bookmarks file is checked as well, opened with the vault's bookmarks subkey in the same
    // way the writers opened it.
    BookmarkStore bookmarks(dir->filePath("data/bookmarks.json"));
    SecureKey key;
    QVERIFY(store.subkey("vesk/bookmarks", key));
    bookmarks.unlock(key, true);
    QStringList titles;
    for (const Bookmark& bm : bookmarks.all())
        titles << bm.title;
    titles.sort();
    QCOMPARE(titles, expected);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A "--writer" run never starts the test runner; it plays a child role and exits with
    // runWriter's code.
    if (argc > 1 && qstrcmp(argv[1], "--writer") == 0) return runWriter(app.arguments());
    TestPasswordStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_passwordstore.moc"
