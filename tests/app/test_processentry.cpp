#include "app/launchurls.h"
#include "app/processentry.h"
#include "storage/vesksettings.h"
#include "veskversion.h"

#include "../support/testenv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

class TestProcessEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parsesOptions_data();
    void parsesOptions();
    void composesChromiumFlags_data();
    void composesChromiumFlags();
    void printsVersionWithoutApplication_data();
    void printsVersionWithoutApplication();
    void opensOnlyPagesAndFiles_data();
    void opensOnlyPagesAndFiles();
};

void TestProcessEntry::parsesOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("console");
    QTest::addColumn<bool>("anon");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<QString>("host");
    using C = CommandLine::Console;
    QTest::newRow("nothing") << QStringList{} << int(C::None) << false << false << QString();
    QTest::newRow("anon") << QStringList{"--anon"} << int(C::None) << true << false << QString();
    QTest::newRow("tor implies anon") << QStringList{"--tor"} << int(C::None) << true << true << QString();
    QTest::newRow("anon then version") << QStringList{"--anon", "--version"} << int(C::Version) << true << false
                                       << QString();
    QTest::newRow("version then anon") << QStringList{"--version", "--anon"} << int(C::Version) << false << false
                                       << QString();
    QTest::newRow("verify-tor stops examining")
        << QStringList{"--verify-tor", "--tor"} << int(C::VerifyTor) << false << false << QString();
    QTest::newRow("circuit with host") << QStringList{"--tor-circuit", "example.org"} << int(C::TorCircuit) << false
                                       << false << "example.org";
    QTest::newRow("circuit last") << QStringList{"--tor-circuit"} << int(C::TorCircuit) << false << false << QString();
    QTest::newRow("circuit empty next") << QStringList{"--tor-circuit", ""} << int(C::TorCircuit) << false << false
                                        << QString();
    QTest::newRow("other case ignored") << QStringList{"--TOR", "--Anon"} << int(C::None) << false << false
                                        << QString();
    QTest::newRow("equals ignored") << QStringList{"--tor=1", "--version=2"} << int(C::None) << false << false
                                    << QString();
    QTest::newRow("single dash ignored") << QStringList{"-tor", "-version"} << int(C::None) << false << false
                                         << QString();
    QTest::newRow("prefix ignored") << QStringList{"--to", "--versio"} << int(C::None) << false << false << QString();
}

void TestProcessEntry::parsesOptions()
{
    QFETCH(QStringList, args);
    QFETCH(int, console);
    QFETCH(bool, anon);
    QFETCH(bool, tor);
    QFETCH(QString, host);

    std::vector<QByteArray> storage{QByteArray("vesk-browser")};
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    const CommandLine cmd = parseCommandLine(int(argv.size()), argv.data());
    QCOMPARE(int(cmd.console), console);
    QCOMPARE(cmd.anon, anon);
    QCOMPARE(cmd.tor, tor);
    QCOMPARE(cmd.circuitHost, host);
}

void TestProcessEntry::composesChromiumFlags_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("lowRam");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<QByteArray>("inherited");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray base = "--autoplay-policy=no-user-gesture-required";
    const QByteArray dark = " --blink-settings=preferredColorScheme=0";
    const QByteArray torFlags =
        " --proxy-server=socks5://127.0.0.1:9250 --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    QTest::newRow("dark tor") << "vesk" << false << true << QByteArray() << base + dark + torFlags;
    QTest::newRow("light") << "light" << false << false << QByteArray()
                           << base + " --blink-settings=preferredColorScheme=1";
    QTest::newRow("system adds nothing") << "system" << false << false << QByteArray() << base;
    QTest::newRow("Light other case adds nothing") << "Light" << false << false << QByteArray() << base;
    QTest::newRow("low ram") << "system" << true << false << QByteArray()
                             << base + " --process-per-site --renderer-process-limit=3 --enable-low-end-device-mode"
                                       " --disable-features=BackForwardCache";
    QTest::newRow("inherited kept behind ours")
        << "vesk" << false << false << QByteArray("--foo") << base + dark + " --foo";
    QTest::newRow("inherited proxy kept without tor")
        << "system" << false << false << QByteArray("--proxy-server=http://p:1") << base + " --proxy-server=http://p:1";
    // Chromium keeps the last copy of a switch: a user's proxy must never take
    // an Onionize window off Tor, and Tor's switches must come last.
    QTest::newRow("tor drops inherited proxy switches")
        << "system" << false << true
        << QByteArray("--foo --proxy-server=http://evil:8080 -proxy-bypass-list=* --no-proxy-server "
                      "--proxy-pac-url=http://x/p.pac --bar")
        << base + " --foo --bar" + torFlags;
}

void TestProcessEntry::composesChromiumFlags()
{
    QFETCH(QString, theme);
    QFETCH(bool, lowRam);
    QFETCH(bool, tor);
    QFETCH(QByteArray, inherited);
    QFETCH(QByteArray, expected);
    VeskSettings s;
    s.theme = theme;
    s.lowRamMode = lowRam;
    QCOMPARE(composeChromiumFlags(s, tor, inherited), expected);
}

void TestProcessEntry::printsVersionWithoutApplication_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("alone") << QStringList{"--version"};
    QTest::newRow("after anon") << QStringList{"--anon", "--version"};
    QTest::newRow("before anon") << QStringList{"--version", "--anon"};
}

void TestProcessEntry::printsVersionWithoutApplication()
{
    QFETCH(QStringList, args);
    QProcess p;
    // No display at all: creating any application object would fail loudly.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none-such"));
    p.setProcessEnvironment(env);
    p.start(TestEnv::browserExecutable(), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    // The version comes from the build; an empty or mangled substitution must not pass.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                 .match(QLatin1String(VeskVersion::kVersion))
                 .hasMatch(),
             VeskVersion::kVersion);
    QCOMPARE(p.readAllStandardOutput(), QByteArray(QByteArray("Vesk Browser ") + VeskVersion::kVersion + '\n'));
    QCOMPARE(p.readAllStandardError(), QByteArray());
}

void TestProcessEntry::opensOnlyPagesAndFiles_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("opened"); // empty: not a page; "refused": reported
    QTest::newRow("web address") << "https://site.test/a?b=1"
                                 << "https://site.test/a?b=1";
    QTest::newRow("bare host") << "site.test"
                               << "http://site.test";
    QTest::newRow("file URL") << "file:///tmp/page.html"
                              << "file:///tmp/page.html";
    QTest::newRow("relative existing file") << "page.html"
                                            << "file://%1/page.html";
    QTest::newRow("our option") << "--anon"
                                << "";
    QTest::newRow("Qt option") << "-style"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("script") << "javascript:alert(1)"
                            << "refused";
    QTest::newRow("data") << "data:text/html,hi"
                          << "refused";
    QTest::newRow("built-in scheme") << "vesk://unlock"
                                     << "refused";
    QTest::newRow("resource page") << "qrc:/newtab.html"
                                   << "refused";
    QTest::newRow("web scheme without host") << "http://"
                                             << "refused";
}

void TestProcessEntry::opensOnlyPagesAndFiles()
{
    QFETCH(QString, argument);
    QFETCH(QString, opened);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile page(dir.filePath(QStringLiteral("page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();

    const LaunchUrls::Parsed parsed = LaunchUrls::fromArguments({argument}, dir.path());
    if (opened.isEmpty()) {
        QVERIFY(parsed.urls.isEmpty());
        QVERIFY(parsed.refused.isEmpty());
    } else if (opened == QLatin1String("refused")) {
        QVERIFY(parsed.urls.isEmpty());
        QCOMPARE(parsed.refused, QStringList{argument});
    } else {
        QCOMPARE(parsed.urls.size(), 1);
        QCOMPARE(parsed.urls.first().toString(),
                 opened.contains(QLatin1String("%1")) ? opened.arg(dir.path()) : opened);
        QVERIFY(parsed.refused.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestProcessEntry)
#include "test_processentry.moc"
