/*
 * Runs scripts/fetch-tor from a private copy in a temporary folder, against bundles built and
 * signed on the spot. initTestCase creates two gpg keys, "pinned" and "other", writes the pinned
 * key's fingerprint into the copy's pin file, and writes a download page that links the bundle.
 * init rebuilds the source tree, empties dist and dest apart from an "old" marker in dest/tor, and
 * exports the pinned public key as signing-key.asc. Each test packs and signs a bundle, may then
 * damage it, and runs the script with environment variables aiming every download at local files.
 * It then checks dest/tor's content and any staging folders left behind.
 */
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

// The Tor update script, offline: a throw-away signing key, bundles signed by
// it or by another key, and local file: addresses in place of the Tor Project's.
class TestFetchTor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Names the dist folder, the bundle file and the page link, and is the text expected in
    // dest/docs/VERSION.
    QString m_version = "14.0.9";
    // Set in initTestCase from the CPU architecture, e.g.
    // tor-expert-bundle-linux-x86_64-14.0.9.tar.gz.
    QString m_name;
    // Fingerprint of the "pinned" key, written into the pin file that the script reads and
    // restored after refusesABrokenPin.
    QString m_pinnedFpr;

    // The temporary folder is also sh()'s working directory, so this absolute path and a relative
    // path in a command name the same file.
    QString path(const QString& rel) const { return m_tmp.path() + "/" + rel; }

    // Runs a shell command line in the temporary folder; returns its exit code.
    int sh(const QString& command, QString* output = nullptr)
    {
        QProcess p;
        p.setWorkingDirectory(m_tmp.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {"-c", command});
        // A command still running after 120 s counts as failed with -1.
        if (!p.waitForFinished(120000)) return -1;
        const QString out = QString::fromUtf8(p.readAll());
        if (output) *output = out;
        // Failed commands are logged with their output, so a failing case shows why.
        if (p.exitCode() != 0) qInfo("%s\n%s", qPrintable(command), qPrintable(out));
        // A crash also returns -1, so a crashed command's exit code is never taken as real.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Creates a gpg home readable only by its owner and an ed25519 signing key with an empty
    // passphrase; loopback pinentry keeps gpg from prompting. Returns field 10 of the first "fpr"
    // record, the fingerprint, or an empty string if key creation failed.
    QString makeKey(const QString& home)
    {
        if (sh(QStringLiteral("mkdir -m 700 %1 && gpg --batch --homedir %1 --pinentry-mode loopback --passphrase '' "
                              "--quick-gen-key 'Vesk Test <test@vesk.invalid>' ed25519 sign never")
                   .arg(home)) != 0)
            return QString();
        QString out;
        sh(QStringLiteral("gpg --batch --homedir %1 --with-colons --list-keys 2>/dev/null | awk -F: '$1 == \"fpr\" { "
                          "print $10; exit }'")
               .arg(home),
           &out);
        return out.trimmed();
    }

    void sign(const QString& home, const QString& file)
    {
        // The old .asc is removed first because gpg in batch mode will not overwrite an existing
        // output without --yes, which the data rows pass instead.
        QCOMPARE(sh(QStringLiteral("rm -f %2.asc && gpg --batch --homedir %1 --pinentry-mode loopback --passphrase '' "
                                   "--armor --detach-sign --output %2.asc %2")
                        .arg(home, file)),
                 0);
    }

    // Builds dist/<version>/<name> from the folder tree under src/.
    void pack(const QString& extraTarArgs = QString())
    {
        // Archives src/tor and src/data as top-level tor and data entries at
        // dist/<version>/<name>.
        QCOMPARE(sh(QStringLiteral("mkdir -p dist/%1 && tar -czf dist/%1/%2 -C src %3 tor data")
                        .arg(m_version, m_name, extraTarArgs)),
                 0);
    }

    int runScript(QString* output = nullptr)
    {
        const QString env = QStringLiteral("VESK_TOR_DOWNLOAD_PAGE=file://%1 VESK_TOR_DIST=file://%2 "
                                           "VESK_TOR_KEY_URL=file://%3 VESK_TOR_DEST=%4 ")
                                .arg(path("page.html"), path("dist"), path("signing-key.asc"), path("dest"));
        // Running from repo/scripts makes the script find the pin file written beside it.
        return sh(env + "bash " + path("repo/scripts/fetch-tor"), output);
    }

    // "old\n" means init's bundle is still installed, other content came from the script, and a
    // missing file gives an empty array.
    QByteArray installedMarker() const
    {
        QFile f(path("dest/tor"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Qt reports arm64 where the bundle name uses aarch64; any other architecture is treated
        // as x86_64.
        const QString arch = QSysInfo::currentCpuArchitecture() == "arm64" ? "aarch64" : "x86_64";
        m_name = QStringLiteral("tor-expert-bundle-linux-%1-%2.tar.gz").arg(arch, m_version);
        m_pinnedFpr = makeKey(path("pinned"));
        // A 40-character uppercase hex value shows the key was created and the pin file will be
        // well formed.
        QVERIFY(QRegularExpression("^[0-9A-F]{40}$").match(m_pinnedFpr).hasMatch());
        // The other key only has to exist; its fingerprint is never pinned.
        QVERIFY(!makeKey(path("other")).isEmpty());

        // The script runs from a copy of the tree whose pin names the test key.
        QVERIFY(QDir().mkpath(path("repo/scripts")));
        QVERIFY(QFile::copy(TestEnv::sourceDir() + "/scripts/fetch-tor", path("repo/scripts/fetch-tor")));
        QFile pin(path("repo/scripts/tor-signing-key.fingerprint"));
        QVERIFY(pin.open(QIODevice::WriteOnly));
        pin.write(m_pinnedFpr.toLatin1() + "\n");
        pin.close();

        QFile page(path("page.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        // The link points under /dist/torbrowser, while the files sit at dist/<version>/<name>
        // here. The install therefore works only if the script fetches the named file through
        // VESK_TOR_DIST and not through the link's own path.
        page.write(QStringLiteral("<a href=\"/dist/torbrowser/%1/%2\">Download</a>").arg(m_version, m_name).toUtf8());
        page.close();
    }

    // Stops the gpg agents started for both key homes; the relative home names resolve in the
    // temporary folder where sh() runs.
    void cleanupTestCase() { sh("gpgconf --homedir pinned --kill all; gpgconf --homedir other --kill all"); }

    // Removing dist also drops signatures and damaged archives from a previous row, and
    // re-exporting the pinned key undoes a row that replaced signing-key.asc with the other key.
    void init()
    {
        // Every case starts from a good bundle and an installed older one.
        QCOMPARE(sh("rm -rf src dist dest && mkdir -p src/tor/pluggable_transports src/data dest && "
                    "printf '#!/bin/sh\\necho tor\\n' > src/tor/tor && chmod 755 src/tor/tor && "
                    "echo lib > src/tor/libssl.so.3 && echo geo > src/data/geoip && echo old > dest/tor && "
                    "gpg --batch --homedir pinned --armor --export > signing-key.asc"),
                 0);
    }

    // The tor folder's contents land directly in dest while data keeps its own subfolder, and the
    // installed tor stays executable.
    void installsASignedBundle()
    {
        pack();
        sign(path("pinned"), path("dist/" + m_version + "/" + m_name));
        QString out;
        QCOMPARE(runScript(&out), 0);
        QVERIFY(out.contains("signature good"));
        QCOMPARE(installedMarker(), QByteArray("#!/bin/sh\necho tor\n"));
        QVERIFY(QFileInfo(path("dest/tor")).isExecutable());
        QVERIFY(QFileInfo(path("dest/libssl.so.3")).isFile());
        QVERIFY(QFileInfo(path("dest/data/geoip")).isFile());
        QFile version(path("dest/docs/VERSION"));
        QVERIFY(version.open(QIODevice::ReadOnly));
        QCOMPARE(version.readAll(), m_version.toLatin1() + "\n");
        // Nothing of the staging is left beside the installed bundle.
        QCOMPARE(QDir(m_tmp.path()).entryList({".tor-stage*", "dest.old"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // Each prepare command runs after a good bundle has been packed and signed with the pinned
    // key, and it spoils one thing.
    void refusesAndKeepsTheInstalledBundle_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("message");
        const QString archive = "dist/" + m_version + "/" + m_name;
        // Repacking after an appended line changes the bytes under the unchanged signature.
        QTest::newRow("signature of other bytes")
            << QStringLiteral("echo tampered >> src/tor/tor && tar -czf %1 -C src tor data").arg(archive)
            << "bad or missing signature";
        // The key file still holds only the pinned key, so gpg cannot verify the other key's
        // signature.
        QTest::newRow("signed by another key")
            << QStringLiteral("gpg --batch --homedir other --pinentry-mode loopback --passphrase '' --armor "
                              "--detach-sign --output %1.asc --yes %1")
                   .arg(archive)
            << "bad or missing signature";
        // Key file and signature both come from the other key, so gpg accepts the signature and
        // only the fingerprint pin rejects it, with its own message.
        QTest::newRow("good signature by a key that is not pinned")
            << QStringLiteral("gpg --batch --homedir other --armor --export > signing-key.asc && "
                              "gpg --batch --homedir other --pinentry-mode loopback --passphrase '' --armor "
                              "--detach-sign --output %1.asc --yes %1")
                   .arg(archive)
            << "is not signed by the pinned Tor signing key";
        QTest::newRow("truncated archive, original signature")
            << QStringLiteral("truncate -s 100 %1").arg(archive) << "bad or missing signature";
        // Re-signing the truncated file passes the signature check, so only the archive read can
        // catch it.
        QTest::newRow("truncated archive, signed as truncated")
            << QStringLiteral("truncate -s 100 %1 && gpg --batch --homedir pinned --pinentry-mode loopback "
                              "--passphrase '' --armor --detach-sign --output %1.asc --yes %1")
                   .arg(archive)
            << "not a readable archive";
        QTest::newRow("no signature") << QStringLiteral("rm %1.asc").arg(archive) << "could not fetch";
        QTest::newRow("link inside the archive")
            << QStringLiteral("ln -s /etc/passwd src/tor/evil && tar -czf %1 -C src tor data && "
                              "gpg --batch --homedir pinned --pinentry-mode loopback --passphrase '' --armor "
                              "--detach-sign --output %1.asc --yes %1")
                   .arg(archive)
            << "holds links";
        // Python's tarfile stores the arcname with its ".." parts exactly as given.
        QTest::newRow("path outside its folder")
            << QStringLiteral("python3 -c \"import tarfile; t = tarfile.open('%1', 'w:gz'); "
                              "t.add('src/tor', arcname='tor'); t.add('page.html', arcname='tor/../../page.html'); "
                              "t.close()\" && "
                              "gpg --batch --homedir pinned --pinentry-mode loopback --passphrase '' --armor "
                              "--detach-sign --output %1.asc --yes %1")
                   .arg(archive)
            << "paths outside its folder";
        QTest::newRow("no tor executable")
            << QStringLiteral("tar -czf %1 -C src data && "
                              "gpg --batch --homedir pinned --pinentry-mode loopback --passphrase '' --armor "
                              "--detach-sign --output %1.asc --yes %1")
                   .arg(archive)
            << "has no tor/tor";
        // The page is saved to page.bak, which refusesAndKeepsTheInstalledBundle moves back after
        // the run.
        QTest::newRow("page names no bundle")
            << QStringLiteral("cp page.html page.bak && echo none > page.html") << "names no Tor expert bundle";
    }

    void refusesAndKeepsTheInstalledBundle()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, message);
        pack();
        sign(path("pinned"), path("dist/" + m_version + "/" + m_name));
        QCOMPARE(sh(prepare), 0);
        QString out;
        const int status = runScript(&out);
        // The page is restored before any check, so a failed check cannot leave later rows without
        // it.
        sh("if [ -f page.bak ]; then mv page.bak page.html; fi");
        QVERIFY2(status != 0, qPrintable(out));
        QVERIFY2(out.contains(message), qPrintable(out));
        QCOMPARE(installedMarker(), QByteArray("old\n"));
        // Only the old tor may remain in dest: no file of the new bundle is left half-installed.
        QCOMPARE(QDir(path("dest")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"tor"});
        QCOMPARE(QDir(m_tmp.path()).entryList({".tor-stage*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    void refusesABrokenPin()
    {
        QFile pin(path("repo/scripts/tor-signing-key.fingerprint"));
        QVERIFY(pin.open(QIODevice::WriteOnly));
        pin.write("not a fingerprint\n");
        pin.close();
        pack();
        sign(path("pinned"), path("dist/" + m_version + "/" + m_name));
        QString out;
        const int status = runScript(&out);
        // The pin is restored right after the run and before any check, so a failure here cannot
        // break the pin for the other tests.
        QVERIFY(pin.open(QIODevice::WriteOnly));
        pin.write(m_pinnedFpr.toLatin1() + "\n");
        pin.close();
        QVERIFY(status != 0);
        QVERIFY2(out.contains("no valid pinned fingerprint"), qPrintable(out));
        QCOMPARE(installedMarker(), QByteArray("old\n"));
    }
};

QTEST_GUILESS_MAIN(TestFetchTor)
#include "test_fetchtor.moc"
