/*
 * Checks the program's entry-point logic without opening a window. It covers how arguments become
 * a CommandLine, how settings, the Onionize flag and inherited engine switches combine into one
 * engine switch string, and which launch arguments become pages and which are reported as refused.
 * Parsing, switch composition and launch URLs are called directly through their functions. The
 * version case instead runs the built executable with an unusable display platform and compares
 * its exact output. Every check is a data-driven row, so a new case is added as a row and needs no
 * new code.
 */
#include "app/engineswitches.h"
#include "app/launchurls.h"
#include "app/processentry.h"
#include "storage/vesksettings.h"
#include "veskversion.h"

#include "../support/testenv.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

// Qt Test runs each slot once per row of the matching _data slot, which it calls first to fill the
// columns.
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

// The rows fix these parsing rules. --tor also sets anon. Once a console option such as --version
// or --verify-tor is seen, later arguments are not examined, but earlier ones still count. Options
// match only exactly: another case, an =value, a single dash or a shorter prefix is ignored.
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
    // The --tor after --verify-tor is never read, so both tor and anon stay false.
    QTest::newRow("verify-tor stops examining")
        << QStringList{"--verify-tor", "--tor"} << int(C::VerifyTor) << false << false << QString();
    QTest::newRow("circuit with host") << QStringList{"--tor-circuit", "example.org"} << int(C::TorCircuit) << false
                                       << false << "example.org";
    QTest::newRow("circuit last") << QStringList{"--tor-circuit"} << int(C::TorCircuit) << false << false << QString();
    // --tor-circuit still selects its console action when the next argument is missing or empty;
    // the host then stays empty.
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

    // This builds an argv as main receives it, with the program name first. Every string is pushed
    // into storage before any pointer is taken, because a later push could reallocate the vector
    // and leave the argv pointers dangling. storage must outlive the parse call.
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

// The expected order is: autoplay, then the theme setting, then the low-RAM switches, then one
// --enable-features (ours, then inherited), then one --disable-features (ours, then inherited),
// then the other inherited switches, with Tor's switches last. In the merged row, an empty
// --enable-features= adds nothing, and a single-dash -disable-features is still merged.
void TestProcessEntry::composesChromiumFlags_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("lowRam");
    QTest::addColumn<bool>("tor");
    QTest::addColumn<QByteArray>("inherited");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray base = "--autoplay-policy=no-user-gesture-required";
    const QByteArray dark = " --blink-settings=preferredColorScheme=0";
    // The engine's guard against pages reaching private networks, always on.
    const QByteArray wallFeatures =
        "BlockInsecurePrivateNetworkRequests,BlockInsecurePrivateNetworkRequestsFromPrivate,"
        "BlockInsecurePrivateNetworkRequestsFromUnknown,BlockInsecurePrivateNetworkRequestsForNavigations,"
        "PrivateNetworkAccessForWorkers,"
        "PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults";
    const QByteArray wall = " --enable-features=" + wallFeatures;
    const QByteArray torFlags =
        " --proxy-server=socks5://127.0.0.1:9250 --force-webrtc-ip-handling-policy=disable_non_proxied_udp"
        " \"--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\"";
    // Only "vesk" asks for a dark scheme (value 0), and "light" gives 1.
    QTest::newRow("dark tor") << "vesk" << false << true << QByteArray() << base + dark + wall + torFlags;
    QTest::newRow("light") << "light" << false << false << QByteArray()
                           << base + " --blink-settings=preferredColorScheme=1" + wall;
    QTest::newRow("system adds nothing") << "system" << false << false << QByteArray() << base + wall;
    // The theme match is case-sensitive: "Light" adds no scheme switch, just as "system" adds
    // none.
    QTest::newRow("Light other case adds nothing") << "Light" << false << false << QByteArray() << base + wall;
    // Low RAM adds three process-limiting switches and disables BackForwardCache, which appears
    // after the private-network features.
    QTest::newRow("low ram") << "system" << true << false << QByteArray()
                             << base + " --process-per-site --renderer-process-limit=3 --enable-low-end-device-mode" +
                                    wall + " --disable-features=BackForwardCache";
    QTest::newRow("inherited kept behind ours")
        << "vesk" << false << false << QByteArray("--foo") << base + dark + wall + " --foo";
    // Without Tor, inherited proxy switches pass through unchanged.
    QTest::newRow("inherited proxy kept without tor")
        << "system" << false << false << QByteArray("--proxy-server=http://p:1")
        << base + wall + " --proxy-server=http://p:1";
    // Chromium keeps the last copy of a switch: a user's proxy must never take
    // an Onionize window off Tor, and Tor's switches must come last.
    QTest::newRow("tor drops inherited proxy switches")
        << "system" << false << true
        << QByteArray("--foo --proxy-server=http://evil:8080 -proxy-bypass-list=* --no-proxy-server "
                      "--proxy-pac-url=http://x/p.pac --bar")
        << base + wall + " --foo --bar" + torFlags;
    // Read as the engine reads it: Qt splits at spaces with quotes grouping,
    // Chromium trims each argument and takes no switch after a bare "--".
    QTest::newRow("tor: bare end marker") << "system" << false << true << QByteArray("--") << base + wall + torFlags;
    // With Tor, a bare "--" ends the kept switches: --foo before it stays, but the proxy switch
    // and --bar after it are dropped.
    QTest::newRow("tor: nothing after the end marker")
        << "system" << false << true << QByteArray("--foo -- --proxy-server=direct:// --bar")
        << base + wall + " --foo" + torFlags;
    // "\t--\r" trims to "--" and so counts as the end marker.
    QTest::newRow("tor: end marker with white space")
        << "system" << false << true << QByteArray("--foo \t--\r --bar") << base + wall + " --foo" + torFlags;
    // Quotes are removed before matching, so quoted proxy switches are recognised and dropped. The
    // trailing space inside a quote is trimmed as well.
    QTest::newRow("tor: quoted proxy switches")
        << "system" << false << true
        << QByteArray("\"--proxy-server=direct://\" --\"no-proxy-server\" \"--proxy-server=socks5://x:1 \" --foo")
        << base + wall + " --foo" + torFlags;
    // A leading tab does not hide a proxy switch, and the trailing tab on --foo is trimmed away.
    QTest::newRow("tor: tab before a proxy switch")
        << "system" << false << true << QByteArray("\t--proxy-server=direct:// --foo\t")
        << base + wall + " --foo" + torFlags;
    // Inherited host mapping rules and a WebRTC policy are dropped under Tor, leaving only Tor's
    // own copies.
    QTest::newRow("tor: host mapping switches")
        << "system" << false << true
        << QByteArray("--host-resolver-rules=\"MAP * 10.0.0.1\" --host-rules=\"MAP * x\" "
                      "--force-webrtc-ip-handling-policy=default")
        << base + wall + torFlags;
    // "word", "-" and the empty quoted argument are not switches and vanish. "---bar" still begins
    // with "--" and is kept.
    QTest::newRow("tor: non-switches dropped") << "system" << false << true << QByteArray("word - --foo ---bar \"\"")
                                               << base + wall + " --foo ---bar" + torFlags;
    // An argument that contains a space is written back as one quoted argument, with the quote
    // around the whole switch.
    QTest::newRow("tor: quoted space kept as one switch")
        << "system" << false << true << QByteArray("--user-agent=\"A B\" --x")
        << base + wall + " \"--user-agent=A B\" --x" + torFlags;
    // A quote with no partner is removed, and the text after it is kept as a switch.
    QTest::newRow("tor: unbalanced quote")
        << "system" << false << true << QByteArray("--foo \"--bar") << base + wall + " --foo --bar" + torFlags;
    // For the same reason feature lists are merged into one copy, ours first.
    QTest::newRow("inherited features merged")
        << "system" << true << false
        << QByteArray("--enable-features=Foo,Bar --x -disable-features=Baz --enable-features= --enable-features=Qux")
        << base + " --process-per-site --renderer-process-limit=3 --enable-low-end-device-mode" + wall +
               ",Foo,Bar,Qux --disable-features=BackForwardCache,Baz --x";
    QTest::newRow("inherited disabled features without low RAM")
        << "system" << false << false << QByteArray("--disable-features=Baz")
        << base + wall + " --disable-features=Baz";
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
    const QByteArray flags = composeChromiumFlags(s, tor, inherited);
    QCOMPARE(flags, expected);
    if (!tor) return;
    // The last copy of each routing switch, as the engine keeps it, is ours.
    QHash<QString, QString> last;
    for (const QString& sw : EngineSwitches::switchesOf(QString::fromLocal8Bit(flags)))
        last.insert(EngineSwitches::switchName(sw), sw.section(QLatin1Char('='), 1));
    QCOMPARE(last.value("proxy-server"), QStringLiteral("socks5://127.0.0.1:9250"));
    QCOMPARE(last.value("host-resolver-rules"), QStringLiteral("MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"));
    // Not even an earlier copy of no-proxy-server may survive among the switches.
    QVERIFY(!last.contains("no-proxy-server"));
}

void TestProcessEntry::printsVersionWithoutApplication_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("alone") << QStringList{"--version"};
    QTest::newRow("after anon") << QStringList{"--anon", "--version"};
    QTest::newRow("before anon") << QStringList{"--version", "--anon"};
}

// The executable runs with a platform plugin name that cannot load. It only exits 0 with clean
// output if --version is handled before any application object exists, wherever the option stands
// among the arguments.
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
    // Standard error must be empty too, so even a warning printed on the way counts as a failure.
    QCOMPARE(p.readAllStandardError(), QByteArray());
}

// A row's "opened" value is an exact URL, an empty string (ignored), or "refused" (reported). %1
// is replaced with the temporary folder.
void TestProcessEntry::opensOnlyPagesAndFiles_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("opened"); // empty: not a page; "refused": reported
    QTest::newRow("web address") << "https://site.test/a?b=1"
                                 << "https://site.test/a?b=1";
    // A bare host with no scheme opens as http.
    QTest::newRow("bare host") << "site.test"
                               << "http://site.test";
    QTest::newRow("file URL") << "file:///tmp/page.html"
                              << "file:///tmp/page.html";
    // A relative name resolves against the folder given to fromArguments, where
    // opensOnlyPagesAndFiles creates page.html.
    QTest::newRow("relative existing file") << "page.html"
                                            << "file://%1/page.html";
    QTest::newRow("our option") << "--anon"
                                << "";
    // Arguments that begin with a dash are neither pages nor refusals, whether they are the
    // program's options or Qt's.
    QTest::newRow("Qt option") << "-style"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    // Schemes other than web and file are reported as refused rather than silently dropped.
    QTest::newRow("script") << "javascript:alert(1)"
                            << "refused";
    QTest::newRow("data") << "data:text/html,hi"
                          << "refused";
    QTest::newRow("built-in scheme") << "vesk://unlock"
                                     << "refused";
    QTest::newRow("resource page") << "qrc:/newtab.html"
                                   << "refused";
    // A web scheme with no host is refused, not opened.
    QTest::newRow("web scheme without host") << "http://"
                                             << "refused";
}

void TestProcessEntry::opensOnlyPagesAndFiles()
{
    QFETCH(QString, argument);
    QFETCH(QString, opened);
    // Each row gets a fresh folder holding an empty page.html, so the relative-file row has a real
    // file to find.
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

// The test creates a core application with no GUI, which is all that these cases need.
QTEST_GUILESS_MAIN(TestProcessEntry)
#include "test_processentry.moc"
