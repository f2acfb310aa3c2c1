/*
 * Tests TorIntegrity::verifyBundle and describe against copies of the built bundle altered in one
 * way per data row. It also tests how the bundle folder is found from VESK_TOR_DIR or beside the
 * build, runningBinaryMatches on pids that are not the bundle's tor, and where the private runtime
 * and tor-data folders are made. Each alteration is a Mutation that gets the bundle copy and an
 * "outside" folder for link targets. verifyBundle must then list exactly the expected problems, in
 * that order. The runtime cases clear XDG_RUNTIME_DIR and point TMPDIR at a temporary folder so
 * the fallback path is under the test's control.
 */
#include "storage/privatepaths.h"
#include "tests/support/torfixture.h"
#include "tor/torintegrity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using Mutation = std::function<void(const QString& bundle, const QString& outside)>;
// Registering the std::function type lets it serve as a QTest data column.
Q_DECLARE_METATYPE(Mutation)

using TorFixture::EnvGuard;

namespace {

// Parent folders are made first, so a mutation can write into folders the bundle lacks.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void link(const QString& target, const QString& at)
{
    QVERIFY(QFile::link(target, at));
}

// Returns the permission bits including setuid, setgid and sticky, or ~0u when stat fails, which
// never equals an expected mode. stat follows links.
unsigned modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return ~0u;
    return st.st_mode & 07777;
}

} // namespace

class TestTorIntegrity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Running in init skips each case on its own rather than the whole class.
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
    }

    void verifiesRealFolders_data()
    {
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<QStringList>("problems");

        const Mutation none = [](const QString&, const QString&) {};
        QTest::newRow("matches") << none << QStringList();
        // Files in docs and debug go unchecked, even a link in docs that points out of the bundle.
        QTest::newRow("docs and debug are free") << Mutation([](const QString& b, const QString&) {
            writeFile(b + "/docs/notes.txt", "x");
            writeFile(b + "/debug/tor.debug", "x");
            link("/etc", b + "/docs/etc");
        }) << QStringList();
        QTest::newRow("extra top-level file")
            << Mutation([](const QString& b, const QString&) { writeFile(b + "/notes.txt", "x"); })
            << QStringList{"unexpected file: notes.txt"};
        // The exemption matches case-sensitively, so Docs is checked.
        QTest::newRow("Docs is not docs")
            << Mutation([](const QString& b, const QString&) { writeFile(b + "/Docs/readme.txt", "x"); })
            << QStringList{"unexpected file: Docs/readme.txt"};
        QTest::newRow("hidden file in a subfolder")
            << Mutation([](const QString& b, const QString&) { writeFile(b + "/data/.cache", "x"); })
            << QStringList{"unexpected file: data/.cache"};
        // A link is refused even when it leads to identical bytes.
        QTest::newRow("manifest file is a link to an identical copy")
            << Mutation([](const QString& b, const QString& o) {
                   QVERIFY(QFile::rename(b + "/libssl.so.3", o + "/libssl.so.3"));
                   link(o + "/libssl.so.3", b + "/libssl.so.3");
               })
            << QStringList{"symlink not allowed: libssl.so.3"};
        // A linked folder reports each manifest file under it first, then the folder itself.
        QTest::newRow("parent folder is a link to identical files")
            << Mutation([](const QString& b, const QString& o) {
                   QVERIFY(QDir().rename(b + "/data", o + "/data"));
                   link(o + "/data", b + "/data");
               })
            << QStringList{"symlink not allowed: data/geoip", "symlink not allowed: data/geoip6",
                           "symlink not allowed: data/torrc-defaults", "symlink not allowed: data"};
        QTest::newRow("extra link to a folder")
            << Mutation([](const QString& b, const QString& o) { link(o, b + "/plugins"); })
            << QStringList{"symlink not allowed: plugins"};
        // A dangling link counts as an unexpected file, not as a link.
        QTest::newRow("dangling link") << Mutation([](const QString& b, const QString&) {
            link("/nonexistent/x", b + "/gone");
        }) << QStringList{"unexpected file: gone"};
        QTest::newRow("fifo") << Mutation([](const QString& b, const QString&) {
            QCOMPARE(::mkfifo(QFile::encodeName(b + "/pipe").constData(), 0600), 0);
        }) << QStringList{"unexpected file: pipe"};
        // One appended NUL byte is enough to count as changed.
        QTest::newRow("changed file") << Mutation([](const QString& b, const QString&) {
            QFile f(b + "/tor");
            QVERIFY(f.open(QIODevice::Append));
            f.write("\0", 1);
        }) << QStringList{"changed: tor"};
        // A FIFO in a manifest file's place counts as missing, not changed.
        QTest::newRow("fifo in place of a manifest file") << Mutation([](const QString& b, const QString&) {
            QFile::remove(b + "/data/geoip6");
            QCOMPARE(::mkfifo(QFile::encodeName(b + "/data/geoip6").constData(), 0600), 0);
        }) << QStringList{"missing: data/geoip6"};
        // A folder where a manifest file belongs also counts as missing.
        QTest::newRow("missing file and a folder in its place") << Mutation([](const QString& b, const QString&) {
            QVERIFY(QFile::remove(b + "/data/torrc-defaults"));
            QVERIFY(QFile::remove(b + "/libevent-2.1.so.7"));
            QVERIFY(QDir().mkdir(b + "/libevent-2.1.so.7"));
        }) << QStringList{"missing: data/torrc-defaults", "missing: libevent-2.1.so.7"};
    }

    void verifiesRealFolders()
    {
        QFETCH(Mutation, mutate);
        QFETCH(QStringList, problems);
        QTemporaryDir tmp;
        const QString bundle = tmp.path() + "/bundle";
        const QString outside = tmp.path() + "/outside";
        QVERIFY(TorFixture::copyBundle(bundle));
        QVERIFY(QDir().mkpath(outside));
        mutate(bundle, outside);
        // The variable is set only after the mutation, pointing at the altered copy.
        const EnvGuard env("VESK_TOR_DIR", QFile::encodeName(bundle));

        const TorIntegrity::Result r = TorIntegrity::verifyBundle();
        // verifyBundle reports canonical paths, so the expected folder is made canonical as well.
        const QString dir = QFileInfo(bundle).canonicalFilePath();
        QCOMPARE(r.problems, problems);
        QCOMPARE(r.dir, dir);
        QCOMPARE(r.torBinary, dir + "/tor");
        if (problems.isEmpty()) {
            QCOMPARE(r.status, TorIntegrity::Status::Passed);
            QCOMPARE(TorIntegrity::describe(r), QStringLiteral("Tor integrity check passed (%1 files, %2)")
                                                    .arg(TorIntegrity::manifestFileCount())
                                                    .arg(dir));
        } else {
            QCOMPARE(r.status, TorIntegrity::Status::Failed);
        }
    }

    // With an empty folder every manifest entry is missing. The expected report is a header, then
    // bullets while the list holds at most eight entries, so at most eight bullets, then "… and N
    // more" for the rest; e.g. 11 problems give eight bullets and "… and 3 more".
    void emptyFolderMissesEveryManifestFile()
    {
        QTemporaryDir tmp;
        const EnvGuard env("VESK_TOR_DIR", QFile::encodeName(tmp.path()));
        const TorIntegrity::Result r = TorIntegrity::verifyBundle();
        QCOMPARE(r.status, TorIntegrity::Status::Failed);
        QCOMPARE(r.problems.size(), TorIntegrity::manifestFileCount());
        QStringList expected{QStringLiteral("Tor integrity check failed for %1:").arg(r.dir)};
        for (const QString& p : r.problems) {
            QVERIFY2(p.startsWith("missing: "), qPrintable(p));
            if (expected.size() <= 8) expected << "  • " + p;
        }
        if (r.problems.size() > 8) expected << QStringLiteral("  • … and %1 more").arg(r.problems.size() - 8);
        QCOMPARE(TorIntegrity::describe(r), expected.join('\n'));
    }

    void describeCutsTheListAtEight()
    {
        TorIntegrity::Result r;
        r.status = TorIntegrity::Status::Failed;
        r.dir = "/opt/vesk/tor";
        for (int i = 1; i <= 11; ++i)
            r.problems << QStringLiteral("missing: f%1").arg(i);
        QCOMPARE(TorIntegrity::describe(r),
                 QStringLiteral("Tor integrity check failed for /opt/vesk/tor:\n"
                                "  • missing: f1\n  • missing: f2\n  • missing: f3\n  • missing: f4\n"
                                "  • missing: f5\n  • missing: f6\n  • missing: f7\n  • missing: f8\n"
                                "  • … and 3 more"));
        // With exactly eight problems every one is shown and no "more" line is added.
        r.problems = r.problems.mid(0, 8);
        QVERIFY(!TorIntegrity::describe(r).contains("more"));
    }

    void resolvesTheFolderFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("report");
        // Every rejected value gives NotFound with empty dir and torBinary.
        QTest::newRow("relative") << QByteArray("tor")
                                  << "Tor bundle not found.\n  • VESK_TOR_DIR must be an absolute path (got \"tor\")";
        QTest::newRow("absent") << QByteArray("/nonexistent/tor")
                                << "Tor bundle not found.\n  • VESK_TOR_DIR does not exist: /nonexistent/tor";
        // A regular file is reported the same way as a path that does not exist.
        QTest::newRow("a file, not a folder")
            << QByteArray("/etc/hostname") << "Tor bundle not found.\n  • VESK_TOR_DIR does not exist: /etc/hostname";
    }

    void resolvesTheFolderFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, report);
        const EnvGuard env("VESK_TOR_DIR", value);
        const TorIntegrity::Result r = TorIntegrity::verifyBundle();
        QCOMPARE(r.status, TorIntegrity::Status::NotFound);
        QVERIFY(r.dir.isEmpty());
        QVERIFY(r.torBinary.isEmpty());
        QCOMPARE(TorIntegrity::describe(r), report);
    }

    void environmentFolderIsMadeCanonical()
    {
        QTemporaryDir tmp;
        QVERIFY(TorFixture::copyBundle(tmp.path() + "/real"));
        link(tmp.path() + "/real", tmp.path() + "/alias");
        // Both the trailing slash and the link resolve to the canonical real folder.
        const EnvGuard env("VESK_TOR_DIR", QFile::encodeName(tmp.path() + "/alias/"));
        const TorIntegrity::Result r = TorIntegrity::verifyBundle();
        QCOMPARE(r.status, TorIntegrity::Status::Passed);
        QCOMPARE(r.dir, QFileInfo(tmp.path() + "/real").canonicalFilePath());
    }

    void findsTheBundleBesideTheBuild()
    {
        // Test programs live in build/tests, so the build's tor folder is the "../tor" candidate.
        const EnvGuard env("VESK_TOR_DIR", QByteArray());
        const TorIntegrity::Result r = TorIntegrity::verifyBundle();
        QCOMPARE(r.status, TorIntegrity::Status::Passed);
        QCOMPARE(r.dir, QFileInfo(TorFixture::builtBundle()).canonicalFilePath());
        QCOMPARE(TorIntegrity::executableDir(), QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
        // The baked bundle info is not empty and has no leading or trailing whitespace.
        QVERIFY(!TorIntegrity::bakedBundleInfo().isEmpty());
        QCOMPARE(TorIntegrity::bakedBundleInfo(), TorIntegrity::bakedBundleInfo().trimmed());
    }

    // Zero, a negative pid, this test process (not tor) and a pid no process is likely to hold all
    // fail.
    void runningBinaryNeedsAPositivePidAndTheBakedTor()
    {
        QVERIFY(!TorIntegrity::runningBinaryMatches(0));
        QVERIFY(!TorIntegrity::runningBinaryMatches(-1));
        QVERIFY(!TorIntegrity::runningBinaryMatches(QCoreApplication::applicationPid()));
        QVERIFY(!TorIntegrity::runningBinaryMatches(999999999));
    }

    void dataFolderLivesInTheRuntimeFolder()
    {
        const QString runtime = PrivatePaths::runtimeDir();
        QVERIFY(!runtime.isEmpty());
        const QString data = TorIntegrity::dataDir();
        QCOMPARE(data, runtime + "/tor-data");
        QVERIFY(QFileInfo(data).isDir());
        // The data folder is made private to its owner.
        QCOMPARE(modeOf(data), 0700u);
    }

    void runtimeFallbackIsStableAndPrivate()
    {
        QTemporaryDir tmp;
        const EnvGuard xdg("XDG_RUNTIME_DIR", QByteArray());
        const EnvGuard tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
        // Without XDG_RUNTIME_DIR the runtime folder is $TMPDIR/vesk-browser-<euid>.
        const QString expected = tmp.path() + QStringLiteral("/vesk-browser-%1").arg(::geteuid());
        QVERIFY(QDir().mkdir(expected));
        // A folder already there with mode 0755 is reused and tightened to 0700.
        QCOMPARE(::chmod(QFile::encodeName(expected).constData(), 0755), 0);
        QCOMPARE(PrivatePaths::runtimeDir(), expected);
        QCOMPARE(PrivatePaths::runtimeDir(), expected); // a second process finds the same folder
        QCOMPARE(modeOf(expected), 0700u);
        QCOMPARE(TorIntegrity::dataDir(), expected + "/tor-data");
    }

    void noRuntimeFolderMeansNoDataFolder()
    {
        // A link planted where the fallback folder would be is refused.
        QTemporaryDir tmp;
        const EnvGuard xdg("XDG_RUNTIME_DIR", QByteArray());
        const EnvGuard tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
        QVERIFY(QDir().mkdir(tmp.path() + "/elsewhere"));
        // A link in the fallback folder's place gives an empty runtimeDir, and dataDir is then
        // empty too.
        link(tmp.path() + "/elsewhere", tmp.path() + QStringLiteral("/vesk-browser-%1").arg(::geteuid()));
        QVERIFY(PrivatePaths::runtimeDir().isEmpty());
        QVERIFY(TorIntegrity::dataDir().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTorIntegrity)
#include "test_torintegrity.moc"
