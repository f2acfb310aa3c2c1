// A writer of each store killed at the lock, at the rename and at random
// moments: the next open and save neither wait nor lose a committed entry, and
// no save copy or lock file of the dead writer outlives the next open.

#include "../support/openstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

QString site(int n)
{
    return QStringLiteral("site-%1").arg(n);
}

// n when the entries are exactly site-0 … site-(n-1), else -1.
int prefixLength(const QStringList& entries)
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i] != site(i)) return -1;
    return int(entries.size());
}

void say(const QByteArray& line)
{
    // Straight to the pipe, so that a kill right after a save loses no report.
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) < 0) ::_exit(5);
}

// Child role: opens the store and adds site-N after site-N-1 until killed or
// `limit` entries were added, reporting every committed N.
int runWriter(OpenStore::Kind kind, int limit)
{
    OpenStore store(kind);
    if (!store.isOpen()) return 2;
    int next = prefixLength(store.entries());
    if (next < 0) return 3;
    say("ready\n");
    for (int i = 0; i < limit; ++i, ++next) {
        if (!store.add(site(next))) return 4;
        say(QByteArray::number(next) + '\n');
    }
    return 0;
}

// The last N the writer reported as committed, or -1.
int lastCommitted(const QByteArray& output)
{
    int last = -1;
    for (const QByteArray& line : output.split('\n')) {
        bool ok = false;
        const int n = line.toInt(&ok);
        if (ok) last = n;
    }
    return last;
}

int killRounds()
{
    const int fromEnv = qEnvironmentVariableIntValue("VESK_KILL_ROUNDS");
    return fromEnv > 0 ? fromEnv : 8;
}

} // namespace

class TestKilledWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void killAtLockOrRenameBlocksNothing_data();
    void killAtLockOrRenameBlocksNothing();
    void killAtRandomMomentsLosesNothing_data();
    void killAtRandomMomentsLosesNothing();
};

void TestKilledWriter::init()
{
    OpenStore::reset();
}

void TestKilledWriter::killAtLockOrRenameBlocksNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("syscall");
    QTest::addColumn<int>("when"); // which call of it the kill lands on
    // Calls counted from the writer's start (a clean folder gives its open
    // nothing to tidy up): call 3 of the vault or a bookmark store is a save's;
    // the settings lock settings.bin to unlock (call 1), then every save locks
    // and renames settings.bin (calls 2 and 4, rename 1) before QSettings locks
    // and renames the plain file (calls 3 and 5, rename 2).
    for (OpenStore::Kind kind : {OpenStore::Vault, OpenStore::SealedBookmarks, OpenStore::PlainBookmarks}) {
        const QByteArray name = OpenStore::name(kind);
        QTest::newRow(QByteArray(name + ", lock").constData()) << int(kind) << "flock" << 3;
        QTest::newRow(QByteArray(name + ", rename").constData()) << int(kind) << "rename" << 2;
    }
    const int settings = OpenStore::SealedSettings;
    QTest::newRow("sealed settings, unlock's lock") << settings << "flock" << 1;
    QTest::newRow("sealed settings, settings.bin lock") << settings << "flock" << 4;
    QTest::newRow("sealed settings, plain file lock") << settings << "flock" << 5;
    QTest::newRow("sealed settings, settings.bin rename") << settings << "rename" << 1;
    QTest::newRow("sealed settings, plain file rename") << settings << "rename" << 2;
}

void TestKilledWriter::killAtLockOrRenameBlocksNothing()
{
    QFETCH(int, kind);
    QFETCH(QString, syscall);
    QFETCH(int, when);
    const auto k = OpenStore::Kind(kind);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) QSKIP("strace is not installed (scripts/setup.sh installs it)");
    QVERIFY(OpenStore::write(k, {site(0)}));

    // The syscall is never made: the writer dies on entering it.
    const QString calls = syscall == "rename" ? QStringLiteral("rename,renameat,renameat2") : syscall;
    QProcess writer;
    writer.start(strace, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                          QStringLiteral("inject=%1:signal=KILL:when=%2").arg(calls).arg(when),
                          QCoreApplication::applicationFilePath(), "--writer", QString::number(kind), "20"});
    QVERIFY(writer.waitForFinished(60000));
    QVERIFY2(writer.exitStatus() == QProcess::CrashExit,
             QByteArray("the writer was not killed: " + writer.readAllStandardError()).constData());
    const int committed = lastCommitted(writer.readAllStandardOutput());
    // What the kill left behind: an abandoned lock file, or a copy not yet renamed.
    QVERIFY(!OpenStore::strayFiles().isEmpty());

    QElapsedTimer timer;
    timer.start();
    OpenStore store(k);
    const qint64 openMs = timer.elapsed();
    QVERIFY(store.isOpen());
    QVERIFY2(OpenStore::strayFiles().isEmpty(), qPrintable(OpenStore::strayFiles().join(' ')));
    const int n = prefixLength(store.entries());
    QVERIFY2(n >= qMax(1, committed + 1), qPrintable(store.entries().join(' ')));

    timer.restart();
    QVERIFY(store.add(site(n)));
    const qint64 saveMs = timer.elapsed();
    qInfo("open %lld ms, save %lld ms", openMs, saveMs);
    QVERIFY2(saveMs < 1000, qPrintable(QString::number(saveMs)));
    // The vault's open is the key derivation; the others take their key ready-made.
    if (k != OpenStore::Vault) QVERIFY2(openMs < 1000, qPrintable(QString::number(openMs)));
    QVERIFY(OpenStore::strayFiles().isEmpty());
    QCOMPARE(OpenStore(k).entries().size(), n + 1);
}

void TestKilledWriter::killAtRandomMomentsLosesNothing_data()
{
    QTest::addColumn<int>("kind");
    for (OpenStore::Kind kind : OpenStore::kKinds)
        QTest::newRow(OpenStore::name(kind)) << int(kind);
}

void TestKilledWriter::killAtRandomMomentsLosesNothing()
{
    QFETCH(int, kind);
    const auto k = OpenStore::Kind(kind);
    QVERIFY(OpenStore::write(k, {}));
    const int rounds = killRounds();
    int saved = 0, old = 0, fresh = 0;
    QStringList failures;
    for (int round = 0; round < rounds; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {"--writer", QString::number(kind), "1000000"});
        QVERIFY(writer.waitForReadyRead(30000));
        QThread::msleep(5 + QRandomGenerator::global()->bounded(60));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        const int committed = lastCommitted(writer.readAllStandardOutput());

        OpenStore store(k);
        const int n = store.isOpen() ? prefixLength(store.entries()) : -1;
        const QStringList stray = OpenStore::strayFiles();
        if (n < 0 || n < saved || n < committed + 1 || !stray.isEmpty()) {
            failures << QStringLiteral("round %1: %2 entries, %3 committed, left %4")
                            .arg(round)
                            .arg(n)
                            .arg(committed + 1)
                            .arg(stray.join(' '));
            continue;
        }
        ++(n == saved ? old : fresh);
        saved = n;
    }
    qInfo("%s: kills %d, old %d, new %d, failures %d", OpenStore::name(k), rounds, old, fresh, int(failures.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QVERIFY(fresh > 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(OpenStore::Kind(QByteArray(argv[2]).toInt()), QByteArray(argv[3]).toInt());
    TestKilledWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_killedwriter.moc"
