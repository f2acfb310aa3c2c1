// What the stores do with data files they cannot or must not write: a link in
// place of a data file, a file left 0400, a folder that cannot be written (a
// read-only mount, or another user's folder with root's override dropped), and a
// lock that another process holds.

#include "../support/openstore.h"
#include "storage/cryptobox.h"
#include "storage/datalock.h"
#include "storage/passwordstore.h"
#include "storage/privatepaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Root writes whatever the modes say: without these capabilities it obeys them
// like any user. Dropped from every set, so that access() obeys them too.
bool dropPermissionOverrides()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        const quint32 bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The folder read-only for this process alone: a bind mount in a mount
// namespace of its own.
bool mountReadOnly(const QString& dir)
{
    const QByteArray d = QFile::encodeName(dir);
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(d.constData(), d.constData(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, d.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Runs body in a child process without root's override of file modes, with
// readOnlyDir mounted read-only when given; returns what body returned, or
// "skip" when this machine gives the child no mount namespace.
QByteArray inChild(const QString& readOnlyDir, const std::function<QByteArray()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray out;
        if (!readOnlyDir.isEmpty() && !mountReadOnly(readOnlyDir))
            out = "skip";
        else if (!dropPermissionOverrides())
            out = "the permission override could not be dropped";
        else
            out = body();
        const ssize_t written = ::write(fds[1], out.constData(), size_t(out.size()));
        ::_exit(written == out.size() ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray result;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        result.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

} // namespace

class TestDataFileRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void refusesLinkedDataFiles_data();
    void refusesLinkedDataFiles();
    void unwritableFilesAndFolders_data();
    void unwritableFilesAndFolders();
    void heldLockFailsSavesWithinASecond_data();
    void heldLockFailsSavesWithinASecond();
    void removesOnlyOwnSaveLeftovers();
};

void TestDataFileRules::init()
{
    OpenStore::reset();
}

void TestDataFileRules::refusesLinkedDataFiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target"); // where the link points
    for (OpenStore::Kind kind : OpenStore::kKinds) {
        const QByteArray name = OpenStore::name(kind);
        QTest::newRow(QByteArray(name + ", to a file beside it").constData()) << int(kind) << "beside";
        QTest::newRow(QByteArray(name + ", dangling").constData()) << int(kind) << "dangling";
        QTest::newRow(QByteArray(name + ", to another user's folder").constData()) << int(kind) << "other";
    }
}

void TestDataFileRules::refusesLinkedDataFiles()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    const auto k = OpenStore::Kind(kind);
    const QString file = OpenStore::dataFile(k);
    const QString name = QFileInfo(file).fileName();
    QTemporaryDir other; // stands for a folder of another user
    QVERIFY(OpenStore::write(k, {"one"}));
    const QString pointsTo = target == "other"      ? other.filePath(name)
                             : target == "dangling" ? QString(PrivatePaths::dataDir() + "/missing-" + name)
                                                    : QString(PrivatePaths::dataDir() + "/real-" + name);
    if (target == "dangling") {
        QVERIFY(QFile::remove(file));
    } else {
        QVERIFY(QFile::rename(file, pointsTo));
        QVERIFY(QFile::setPermissions(pointsTo, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    QVERIFY(QFile::link(pointsTo, file));
    const QByteArray before = bytesOf(pointsTo);

    {
        OpenStore store(k);
        QVERIFY(!store.isOpen());
        QCOMPARE(store.error(), StoreError::Link);
        store.add("two"); // whatever the window tries next
        if (k == OpenStore::Vault) {
            PasswordStore fresh(file, true);
            QVERIFY(!fresh.create(OpenStore::password()));
            QCOMPARE(fresh.error(), StoreError::Link);
        }
    }
    QCOMPARE(QFileInfo(file).symLinkTarget(), pointsTo);
    if (target == "dangling") {
        QVERIFY(!PrivatePaths::occupied(pointsTo));
    } else {
        QCOMPARE(bytesOf(pointsTo), before);
        QCOMPARE(modeOf(pointsTo), 0644);
    }
}

void TestDataFileRules::unwritableFilesAndFolders_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shape");
    for (OpenStore::Kind kind : OpenStore::kKinds) {
        const QByteArray name = OpenStore::name(kind);
        QTest::newRow(QByteArray(name + ", file 0400").constData()) << int(kind) << "file 0400";
        QTest::newRow(QByteArray(name + ", folder not writable").constData()) << int(kind) << "folder not writable";
        QTest::newRow(QByteArray(name + ", read-only mount").constData()) << int(kind) << "read-only mount";
    }
}

void TestDataFileRules::unwritableFilesAndFolders()
{
    QFETCH(int, kind);
    QFETCH(QString, shape);
    const auto k = OpenStore::Kind(kind);
    const QString file = OpenStore::dataFile(k);
    const QString dir = PrivatePaths::dataDir();
    QVERIFY(OpenStore::write(k, {"one"}));
    const QByteArray before = bytesOf(file);
    if (shape == "file 0400") QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
    const QByteArray d = QFile::encodeName(dir);
    const auto restore = qScopeGuard([&d] {
        if (::chown(d.constData(), ::geteuid(), ::getegid()) != 0) qWarning("could not take the data folder back");
        ::chmod(d.constData(), 0700);
    });
    if (shape == "folder not writable") {
        // Another user's folder that anyone may read: the stores would put
        // back 0700 on a folder of their own.
        if (::geteuid() != 0) QSKIP("only root can hand the folder to another user; the mount rows cover it");
        QCOMPARE(::chown(d.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(d.constData(), 0555), 0);
    }

    const QByteArray result = inChild(shape == "read-only mount" ? dir : QString(), [k] {
        OpenStore store(k);
        QStringList report{store.isOpen() ? "open" : "closed", store.entries().join(',')};
        report << (store.add("two") ? "saved" : "refused") << QString::number(int(store.error()));
        return report.join('|').toUtf8();
    });
    if (result == "skip") QSKIP("no mount namespace here; the other rows cover a folder that cannot be written");
    const QStringList r = QString::fromUtf8(result).split('|');
    QVERIFY2(r.size() == 4, result.constData());
    // Reading never needs to write: no lock file, no mode change.
    QCOMPARE(r[0], QString("open"));
    QCOMPARE(r[1], QString("one"));
    if (shape == "file 0400") {
        QCOMPARE(r[2], QString("saved"));
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(OpenStore(k).entries(), (QStringList{"one", "two"}));
    } else {
        QCOMPARE(r[2], QString("refused"));
        QCOMPARE(StoreError(r[3].toInt()), StoreError::ReadOnly);
        QCOMPARE(bytesOf(file), before);
        QVERIFY(OpenStore::strayFiles().isEmpty());
    }
}

void TestDataFileRules::heldLockFailsSavesWithinASecond_data()
{
    QTest::addColumn<int>("kind");
    for (OpenStore::Kind kind : OpenStore::kKinds)
        QTest::newRow(OpenStore::name(kind)) << int(kind);
}

void TestDataFileRules::heldLockFailsSavesWithinASecond()
{
    QFETCH(int, kind);
    const auto k = OpenStore::Kind(kind);
    QVERIFY(OpenStore::write(k, {"one"}));
    // Bookmarks lock beside bookmarks.bin, whichever file holds them.
    const QString locked =
        k == OpenStore::PlainBookmarks ? OpenStore::dataFile(OpenStore::SealedBookmarks) : OpenStore::dataFile(k);
    OpenStore store(k);
    QVERIFY(store.isOpen());
    {
        // Another process in the middle of a save (a second open file
        // description conflicts like another process would).
        DataLock other(locked);
        QVERIFY(other.held());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!store.add("two"));
        const qint64 waited = timer.elapsed();
        QCOMPARE(store.error(), StoreError::Busy);
        QVERIFY2(waited >= DataLock::kWaitMs && waited < 1000, qPrintable(QString::number(waited)));
        // Reading goes on meanwhile (the vault's open is mostly its key derivation).
        timer.restart();
        QCOMPARE(OpenStore(k).entries(), QStringList{"one"});
        if (k != OpenStore::Vault) QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
    QVERIFY(store.add("two"));
    QCOMPARE(OpenStore(k).entries(), (QStringList{"one", "two"}));
    QVERIFY(OpenStore::strayFiles().isEmpty());
}

void TestDataFileRules::removesOnlyOwnSaveLeftovers()
{
    QVERIFY(OpenStore::write(OpenStore::Vault, {"one"}));
    const QString vault = OpenStore::dataFile(OpenStore::Vault);
    const QString dir = PrivatePaths::dataDir();
    QTemporaryDir other;
    const QString outside = other.filePath("kept");
    QVERIFY(CryptoBox::writeAtomic(outside, "outside"));
    // Copies of this program's saves: the vault's name, a dot, six letters or digits.
    const QStringList leftovers{vault + ".aB3xZ9", vault + ".QSAVEF"};
    QStringList kept{vault + ".vesk1.bak",         vault + ".abc12",  vault + ".abc1234", vault + ".ab-d12",
                     dir + "/settings.bin.aB3xZ9", vault + ".lnk123", vault + ".dir123"};
    for (const QString& path : leftovers + kept.mid(0, 5))
        QVERIFY(CryptoBox::writeAtomic(path, "copy"));
    QVERIFY(QFile::link(outside, vault + ".lnk123"));
    QVERIFY(QDir().mkpath(vault + ".dir123"));
    if (::geteuid() == 0) {
        kept << vault + ".nobody"; // a file of another user
        QVERIFY(CryptoBox::writeAtomic(kept.last(), "theirs"));
        QCOMPARE(::chown(QFile::encodeName(kept.last()).constData(), 65534, 65534), 0);
    }

    PasswordStore store(vault, true);
    for (const QString& path : leftovers)
        QVERIFY2(!PrivatePaths::occupied(path), qPrintable(path));
    for (const QString& path : kept)
        QVERIFY2(PrivatePaths::occupied(path), qPrintable(path));
    QCOMPARE(bytesOf(outside), QByteArray("outside"));
}

QTEST_GUILESS_MAIN(TestDataFileRules)
#include "test_datafilerules.moc"
