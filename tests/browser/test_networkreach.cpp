// Which hosts are this machine, which are the local network, and when a web
// page may reach the local network.

#include "browser/localnames.h"
#include "browser/networkreach.h"
#include "browser/urlinterceptor.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using NetworkReach::Reach;

// Lets Reach be a QTest column type and pass through QFETCH.
Q_DECLARE_METATYPE(NetworkReach::Reach)

namespace {

// Hosts-file text with comments, a blank line, a scoped IPv6 address, an inline comment, a
// trailing-dot name, a commented-out entry, an unparsable address and an address with no name.
// classifiesHosts expects the commented and broken lines to be ignored, so their names come out
// Public. Every other name takes the reach of its address, with case and the trailing dot folded:
// "printer-two" matches "Printer-Two.".
const char kHosts[] = "127.0.0.1\tlocalhost\n"
                      "127.0.1.1\tvesk-box.example vesk-box\n"
                      "\n"
                      "# The following lines are desirable for IPv6 capable hosts\n"
                      "::1     localhost ip6-localhost ip6-loopback\n"
                      "ff02::1 ip6-allnodes\n"
                      "fe80::1%eth0 scoped-name\n"
                      "169.254.3.3 linklocal-name\n"
                      "0.0.0.0 nowhere-name  # blocked by hand\n"
                      "192.168.77.5   printer-name Printer-Two.\n"
                      "93.184.216.34 pinned.example\n"
                      "#127.0.0.9 commented.example\n"
                      "not-an-address broken.example\n"
                      "10.0.0.2\n";

// Parsed once into a function-local static on first use. The machine name and own address are
// passed in, so the results do not depend on the real machine.
const LocalNames& fixture()
{
    static const LocalNames names =
        LocalNames::parse(kHosts, QStringLiteral("MyBox"), {QHostAddress(QStringLiteral("203.0.113.7"))});
    return names;
}

} // namespace

class TestNetworkReach : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifiesHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<Reach>("reach");
        // One-letter aliases keep each row of the table on one short line.
        const Reach L = Reach::Local, P = Reach::Private, W = Reach::Public;
        const QList<QPair<const char*, Reach>> rows{// Addresses by their range.
                                                    {"127.0.0.1", L},
                                                    {"127.5.5.5", L},
                                                    {"0.0.0.0", L},
                                                    {"0.1.2.3", L},
                                                    {"169.254.169.254", L},
                                                    {"224.0.0.251", L},
                                                    {"255.255.255.255", L},
                                                    {"::", L},
                                                    {"::1", L},
                                                    {"::ffff:127.0.0.1", L},
                                                    {"::ffff:7f00:1", L},
                                                    {"fe80::1", L},
                                                    {"ff02::fb", L},
                                                    {"10.0.0.1", P},
                                                    {"172.16.0.1", P},
                                                    {"172.31.255.255", P},
                                                    {"192.168.1.1", P},
                                                    {"100.64.0.1", P},
                                                    {"100.127.255.255", P},
                                                    {"fc00::1", P},
                                                    {"fd12:3456::1", P},
                                                    {"fec0::1", P},
                                                    {"::ffff:192.168.1.1", P},
                                                    {"::ffff:a00:1", P},
                                                    {"172.32.0.1", W},
                                                    {"100.128.0.1", W},
                                                    {"192.169.0.1", W},
                                                    {"11.0.0.1", W},
                                                    {"8.8.8.8", W},
                                                    {"2001:db8::1", W},
                                                    // The machine's own address and names.
                                                    {"203.0.113.7", L},
                                                    {"mybox", L},
                                                    {"mybox.local", L},
                                                    // Names from the hosts file, by the address they stand for.
                                                    {"ip6-localhost", L},
                                                    {"ip6-loopback", L},
                                                    {"vesk-box", L},
                                                    {"vesk-box.example", L},
                                                    {"ip6-allnodes", L},
                                                    {"scoped-name", L},
                                                    {"linklocal-name", L},
                                                    {"nowhere-name", L},
                                                    {"printer-name", P},
                                                    {"printer-two", P},
                                                    {"pinned.example", W},
                                                    {"commented.example", W},
                                                    {"broken.example", W},
                                                    // Names by their form.
                                                    {"localhost", L},
                                                    {"app.localhost", L},
                                                    {"router", P},
                                                    {"printer.local", P},
                                                    {"nas.lan", P},
                                                    {"gw.home.arpa", P},
                                                    {"db.internal", P},
                                                    {"example.com", W},
                                                    {"localhost.example", W},
                                                    {"mylocalhost", P},
                                                    {"fritz.box", W},
                                                    {"local.example", W}};
        // Each row is named after its host, so a failure shows the host directly.
        for (const auto& row : rows)
            QTest::newRow(row.first) << QString::fromLatin1(row.first) << row.second;
    }

    // The QString and QLatin1String overloads must agree on every row. isLocal must be true only
    // for Local, so Private rows such as "printer-name" give false.
    void classifiesHosts()
    {
        QFETCH(QString, host);
        QFETCH(Reach, reach);
        QCOMPARE(NetworkReach::ofHost(host, fixture()), reach);
        // The filter's allocation-free form for hosts already in Latin-1.
        const QByteArray latin1 = host.toLatin1();
        QCOMPARE(NetworkReach::ofHost(QLatin1String(latin1), fixture()), reach);
        QCOMPARE(NetworkReach::isLocal(QLatin1String(latin1), fixture()), reach == Reach::Local);
    }

    // Blocked rows are private or local-network targets requested by a public web page, by no
    // known page, by a blob of a web origin, or by an extension page. A main-frame POST is blocked
    // too, while a main-frame GET, clicked or typed, is not. Pages whose own host is on the local
    // network are allowed to reach it, judged by address, bare label, .local, .home.arpa,
    // hosts-file name, or mixed case with a trailing dot. Blob URLs carrying such an origin, qrc:
    // pages and file: pages are allowed as well. Public targets are never blocked here.
    void keepsWebPagesOutOfTheLocalNetwork_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("blocked");
        const QString web = QStringLiteral("https://example.com");
        QTest::newRow("image from a web page") << "192.168.1.1" << web << false << QByteArray("GET") << true;
        QTest::newRow("ULA address") << "fd00::1" << web << false << QByteArray("GET") << true;
        QTest::newRow("mapped private address") << "::ffff:10.0.0.1" << web << false << QByteArray("GET") << true;
        QTest::newRow("LAN name") << "printer.local" << web << false << QByteArray("GET") << true;
        QTest::newRow("single-label name") << "intranet" << web << false << QByteArray("GET") << true;
        QTest::newRow("hosts file name") << "printer-name" << web << false << QByteArray("GET") << true;
        QTest::newRow("web page posts a form") << "192.168.1.1" << web << true << QByteArray("POST") << true;
        QTest::newRow("no page known") << "192.168.1.1"
                                       << "" << false << QByteArray("GET") << true;
        QTest::newRow("blob of a web page") << "192.168.1.1"
                                            << "blob:https://example.com/1-2" << false << QByteArray("GET") << true;
        QTest::newRow("extension page") << "192.168.1.1"
                                        << "chrome-extension://abcdefgh/" << false << QByteArray("GET") << true;
        // The user's own ways in.
        QTest::newRow("clicked link") << "192.168.1.1" << web << true << QByteArray("GET") << false;
        QTest::newRow("typed") << "192.168.1.1"
                               << "" << true << QByteArray("GET") << false;
        // Pages that are themselves on the local network.
        QTest::newRow("router's own parts") << "192.168.1.1"
                                            << "http://192.168.1.1:8080" << false << QByteArray("GET") << false;
        QTest::newRow("router posts its form") << "192.168.1.1"
                                               << "http://192.168.1.1" << true << QByteArray("POST") << false;
        QTest::newRow("another LAN address") << "10.0.0.5"
                                             << "http://192.168.1.1" << false << QByteArray("GET") << false;
        QTest::newRow("single-label page") << "router.lan"
                                           << "http://router" << false << QByteArray("GET") << false;
        QTest::newRow(".local page") << "192.168.1.1"
                                     << "http://nas.local:5000" << false << QByteArray("GET") << false;
        QTest::newRow(".home.arpa page") << "192.168.1.1"
                                         << "https://gw.home.arpa" << false << QByteArray("GET") << false;
        QTest::newRow("hosts file page") << "192.168.77.5"
                                         << "http://printer-name" << false << QByteArray("GET") << false;
        QTest::newRow("page name as written") << "192.168.1.1"
                                              << "http://Router.LAN./" << false << QByteArray("GET") << false;
        QTest::newRow("blob of a LAN page") << "192.168.1.1"
                                            << "blob:http://192.168.1.1/1-2" << false << QByteArray("GET") << false;
        QTest::newRow("built-in page") << "192.168.1.1"
                                       << "qrc:/newtab.html" << false << QByteArray("GET") << false;
        QTest::newRow("local file") << "192.168.1.1"
                                    << "file:///home/u/a.html" << false << QByteArray("GET") << false;
        // Not the local network: other rules decide.
        QTest::newRow("public target") << "8.8.8.8" << web << false << QByteArray("GET") << false;
        QTest::newRow("look-alike name") << "local.example" << web << false << QByteArray("GET") << false;
    }

    void keepsWebPagesOutOfTheLocalNetwork()
    {
        QFETCH(QString, host);
        QFETCH(QString, page);
        QFETCH(bool, mainFrame);
        QFETCH(QByteArray, method);
        QFETCH(bool, blocked);
        QCOMPARE(NetworkReach::blocksPrivate(host, QUrl(page), mainFrame, method, fixture()), blocked);
    }

    // The request filter reads the machine's names from the hosts file it is given.
    void filterUsesTheHostsFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("hosts")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kHosts);
        file.close();

        // Checked before any file is set, so only the hosts file below can make this name local.
        QVERIFY(!UrlInterceptor::isLocalTarget(QStringLiteral("vesk-box.example")));
        // useHostsFile changes a setting shared by the whole process, which
        // UrlInterceptor::isLocalTarget reads.
        LocalNames::useHostsFile(file.fileName());
        for (const char* host : {"ip6-localhost", "vesk-box.example", "nowhere-name", "localhost", "::1"})
            QVERIFY2(UrlInterceptor::isLocalTarget(QString::fromLatin1(host)), host);
        // printer-name maps to a private address, and isLocalTarget is true only for this
        // machine's addresses, so it stays false.
        QVERIFY(!UrlInterceptor::isLocalTarget(QStringLiteral("printer-name")));
        // No file at all still leaves the machine's own name and the address rules.
        LocalNames::useHostsFile(dir.filePath(QStringLiteral("missing")));
        QVERIFY(!UrlInterceptor::isLocalTarget(QStringLiteral("vesk-box.example")));
        QVERIFY(UrlInterceptor::isLocalTarget(QSysInfo::machineHostName().toLower()));
        QVERIFY(UrlInterceptor::isLocalTarget(QStringLiteral("127.0.0.1")));
        // Moves the shared setting off this temporary file before dir deletes it at the end of the
        // test.
        LocalNames::useHostsFile(QString());
    }
};

// Runs with a core application only, since none of these checks needs widgets.
QTEST_GUILESS_MAIN(TestNetworkReach)
#include "test_networkreach.moc"
