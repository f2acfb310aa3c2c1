#include "browser/blocklist.h"
#include "browser/profileflags.h"
#include "browser/urlinterceptor.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

using Info = QWebEngineUrlRequestInfo;

class TestUrlInterceptor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesLocalTargetsWhateverTheFilter_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("blocked");
        for (const char* host :
             {"localhost", "LocalHost", "localhost.", "app.localhost", "app.localhost.", "127.0.0.1", "127.5.5.5",
              "::1", "0.0.0.0", "::", "::ffff:127.0.0.1", "::ffff:7f00:1", "::ffff:0.0.0.0", "169.254.1.1",
              "169.254.169.254", "fe80::1", "224.0.0.1", "239.255.255.250", "ff02::1"})
            QTest::newRow(host) << host << true;
        for (const char* host : {"192.168.1.1", "10.0.0.1", "172.16.0.1", "8.8.8.8", "2001:db8::1", "fc00::1",
                                 "localhost.example", "mylocalhost", "", "0.0.0.1.example"})
            QTest::newRow(*host ? host : "no host") << host << false;
    }

    void refusesLocalTargetsWhateverTheFilter()
    {
        QFETCH(QString, host);
        QFETCH(bool, blocked);
        for (bool filterOn : {true, false}) {
            ProfileFlags flags;
            flags.filterOn = filterOn;
            UrlInterceptor interceptor(&flags);
            QCOMPARE(interceptor.shouldBlock(host, "site.test", Info::ResourceTypeXhr), blocked);
            QCOMPARE(interceptor.shouldBlock(host, "", Info::ResourceTypeMainFrame), blocked);
        }
        UrlInterceptor withoutFlags(nullptr);
        QCOMPARE(withoutFlags.shouldBlock(host, "", Info::ResourceTypeMainFrame), blocked);
    }

    void combinesTheLists_data()
    {
        QTest::addColumn<bool>("filterOn");
        QTest::addColumn<QString>("builtin");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<bool>("blocked");

        const QStringList none;
        QTest::newRow("extra list blocks subdomain") << true << ""
                                                     << "ads.example"
                                                     << "" << none << "x.ads.example"
                                                     << "site.test" << true;
        QTest::newRow("allowed subdomain passes") << true << ""
                                                  << "ads.example"
                                                  << "x.ads.example" << none << "x.ads.example"
                                                  << "site.test" << false;
        QTest::newRow("allow reaches below itself") << true << ""
                                                    << "ads.example"
                                                    << "x.ads.example" << none << "a.x.ads.example"
                                                    << "site.test" << false;
        QTest::newRow("sibling of allowed stays blocked") << true << ""
                                                          << "ads.example"
                                                          << "x.ads.example" << none << "y.ads.example"
                                                          << "site.test" << true;
        QTest::newRow("no look-alike") << true << ""
                                       << "ads.example"
                                       << "" << none << "myads.example"
                                       << "site.test" << false;
        QTest::newRow("built-in list") << true << "tracker.example"
                                       << ""
                                       << "" << none << "cdn.tracker.example"
                                       << "site.test" << true;
        QTest::newRow("built-in list blocks pages too") << true << "tracker.example"
                                                        << ""
                                                        << "" << none << "tracker.example"
                                                        << "" << true;
        QTest::newRow("filter off loads built-in host") << false << "tracker.example"
                                                        << ""
                                                        << "" << none << "tracker.example"
                                                        << "site.test" << false;
        QTest::newRow("filter off ignores extra hosts") << false << ""
                                                        << "ads.example"
                                                        << "" << none << "ads.example"
                                                        << "site.test" << false;
        QTest::newRow("filter off ignores the rule list") << false << ""
                                                          << ""
                                                          << "" << QStringList{"cdn.example"} << "cdn.example"
                                                          << "site.test" << false;
        QTest::newRow("rule list") << true << ""
                                   << ""
                                   << "" << QStringList{"cdn.example"} << "cdn.example"
                                   << "site.test" << true;
        QTest::newRow("rule list sees the initiator") << true << ""
                                                      << ""
                                                      << "" << QStringList{"cdn.example third-party"} << "cdn.example"
                                                      << "www.cdn.example" << false;
        QTest::newRow("allow list beats the rule list") << true << ""
                                                        << ""
                                                        << "example" << QStringList{"cdn.example"} << "cdn.example"
                                                        << "site.test" << false;
        QTest::newRow("allow list beats the built-in list") << true << "tracker.example"
                                                            << ""
                                                            << "tracker.example" << none << "a.tracker.example"
                                                            << "" << false;
        QTest::newRow("bare top-level entry") << true << ""
                                              << "com"
                                              << "" << none << "example.com"
                                              << "" << true;
        QTest::newRow("comments and blanks are no entries") << true << ""
                                                            << "# ads.example\n\n"
                                                            << "" << none << "ads.example"
                                                            << "" << false;
        // One trailing dot resolves like the plain name.
        QTest::newRow("trailing dot on host") << true << ""
                                              << "ads.example.com"
                                              << "" << none << "ads.example.com."
                                              << "site.test" << true;
        QTest::newRow("trailing dot on initiator") << true << ""
                                                   << ""
                                                   << "" << QStringList{"t.example third-party"} << "t.example"
                                                   << "a.t.example." << false;
        QTest::newRow("trailing dot on allowed host") << true << ""
                                                      << "ads.example"
                                                      << "x.ads.example." << none << "x.ads.example."
                                                      << "" << false;
        QTest::newRow("trailing dot on rule list host") << true << ""
                                                        << ""
                                                        << "" << QStringList{"cdn.example"} << "cdn.example."
                                                        << "site.test" << true;
        // International names are compared in their ASCII form.
        QTest::newRow("unicode entry, ascii host") << true << ""
                                                   << "Bücher.Example"
                                                   << "" << none << "shop.xn--bcher-kva.example"
                                                   << "" << true;
        QTest::newRow("ascii entry, unicode host") << true << ""
                                                   << "xn--bcher-kva.example"
                                                   << "" << none << "shop.bücher.example"
                                                   << "" << true;
        QTest::newRow("unicode allow entry") << true << ""
                                             << "example"
                                             << "bücher.example" << none << "xn--bcher-kva.example"
                                             << "" << false;
        QTest::newRow("unicode host against rule list")
            << true << ""
            << ""
            << "" << QStringList{"xn--bcher-kva.example"} << "bücher.example"
            << "site.test" << true;
        QTest::newRow("upper-case host") << true << ""
                                         << "ads.example"
                                         << "" << none << "X.ADS.Example"
                                         << "" << true;
        // Hosts are lowered several characters at a time: case and Unicode anywhere in the name.
        QTest::newRow("upper case past the first characters") << true << ""
                                                              << "ads.tracking-example.com"
                                                              << "" << none << "WWW.ADS.Tracking-Example.COM"
                                                              << "" << true;
        QTest::newRow("unicode past the first characters") << true << ""
                                                           << "xn--bcher-kva.example"
                                                           << "" << none << "shop.news.bücher.example"
                                                           << "" << true;
        QTest::newRow("upper-case initiator, same site")
            << true << ""
            << ""
            << "" << QStringList{"cdn.example third-party"} << "cdn.example"
            << "WWW.CDN.EXAMPLE" << false;
        QTest::newRow("upper-case initiator, other site")
            << true << ""
            << ""
            << "" << QStringList{"cdn.example third-party"} << "cdn.example"
            << "WWW.SITE-TEST.ORG" << true;
        // Only one trailing dot goes: "ads.example." is then a name of its own.
        QTest::newRow("two trailing dots") << true << ""
                                           << "ads.example"
                                           << "" << none << "x.ads.example.."
                                           << "" << false;
        QTest::newRow("empty label keeps its parents") << true << ""
                                                       << "ads.example"
                                                       << "" << none << "x..ads.example"
                                                       << "" << true;
        // U+212A KELVIN SIGN lowers to an ASCII "k": beyond ASCII, full Unicode lowering still applies.
        QTest::newRow("kelvin sign lowers to ascii")
            << true << ""
            << "kads.example"
            << "" << none << QString::fromUtf8("\u212Aads.example") << "" << true;
        QTest::newRow("kelvin sign in the initiator") << true << ""
                                                      << ""
                                                      << "" << QStringList{"t.example third-party"} << "t.example"
                                                      << QString::fromUtf8("\u212A.t.example") << false;
    }

    void combinesTheLists()
    {
        QFETCH(bool, filterOn);
        QFETCH(QString, builtin);
        QFETCH(QString, extra);
        QFETCH(QString, allow);
        QFETCH(QStringList, rules);
        QFETCH(QString, host);
        QFETCH(QString, initiator);
        QFETCH(bool, blocked);

        BlockList list;
        for (const QString& rule : rules)
            QVERIFY(list.parseLine(rule.toLatin1()));
        ProfileFlags flags;
        flags.filterOn = filterOn;
        UrlInterceptor interceptor(&flags);
        interceptor.setBuiltinHosts(UrlInterceptor::hostSet(builtin));
        interceptor.setExtraHosts(UrlInterceptor::hostSet(extra));
        interceptor.setAllowHosts(UrlInterceptor::hostSet(allow));
        interceptor.setRuleList(&list);
        QCOMPARE(interceptor.shouldBlock(host, initiator, Info::ResourceTypeScript), blocked);
    }

    // The lists share one table: replacing one leaves the others as they were.
    void replacesOneListAtATime()
    {
        ProfileFlags flags;
        UrlInterceptor interceptor(&flags);
        interceptor.setBuiltinHosts(UrlInterceptor::hostSet("tracker.example\nshared.example"));
        interceptor.setExtraHosts(UrlInterceptor::hostSet("ads.example\nshared.example"));
        interceptor.setAllowHosts(UrlInterceptor::hostSet("ok.ads.example"));
        const auto blocks = [&](const char* host) {
            return interceptor.shouldBlock(host, "", Info::ResourceTypeImage);
        };
        QVERIFY(blocks("ads.example") && blocks("tracker.example") && !blocks("ok.ads.example"));

        interceptor.setExtraHosts(UrlInterceptor::hostSet("other.example"));
        QVERIFY(!blocks("ads.example"));
        QVERIFY(blocks("other.example") && blocks("tracker.example") && blocks("shared.example"));
        QVERIFY(interceptor.extraHosts() == HostSet{{"other.example"}});
        QVERIFY(interceptor.builtinHosts() == (HostSet{{"tracker.example"}, {"shared.example"}}));
        QVERIFY(interceptor.allowHosts() == HostSet{{"ok.ads.example"}});

        interceptor.setAllowHosts(UrlInterceptor::hostSet("tracker.example"));
        QVERIFY(!blocks("a.tracker.example"));
        interceptor.setAllowHosts({});
        QVERIFY(blocks("a.tracker.example"));
        interceptor.setBuiltinHosts({});
        QVERIFY(!blocks("a.tracker.example") && !blocks("shared.example") && blocks("other.example"));

        // A list edited again and again (one apply per keystroke): names come, go and come back.
        interceptor.setBuiltinHosts(UrlInterceptor::hostSet("tracker.example"));
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("n%1.example").arg(i % 7);
            interceptor.setExtraHosts(UrlInterceptor::hostSet(name));
            QVERIFY(blocks(qPrintable(name)));
            QVERIFY(!blocks(qPrintable(QStringLiteral("n%1.example").arg((i + 1) % 7))));
            QVERIFY(blocks("tracker.example") && !blocks("other.example"));
        }
        QVERIFY(interceptor.extraHosts() == HostSet{{"n4.example"}});
    }

    // The engine's address: the host is read from the encoded address and must be
    // what QUrl::host() gives, with the same decision as host and address passed apart.
    void readsTheHostFromTheEncodedAddress_data()
    {
        QTest::addColumn<QString>("address");
        for (const char* address : {"https://ads.example/a.js?x=1#top",
                                    "https://Ads.EXAMPLE.com./x",
                                    "https://ads.example?q=1",
                                    "https://ads.example#f",
                                    "https://user:p%40ss@ads.example:8443/p",
                                    "https://u@v@ads.example/",
                                    "http://[::1]:8080/",
                                    "http://[FE80::1%25eth0]/x",
                                    "http://127.0.0.1:9/",
                                    "http://[::ffff:7f00:1]/",
                                    "https://b\u00fccher.example/",
                                    "https://xn--bcher-kva.example/",
                                    "ws://ads.example/socket",
                                    "blob:https://ads.example/0c4f",
                                    "data:text/plain,ads.example",
                                    "file:///etc/hosts",
                                    "mailto:me@ads.example",
                                    "//ads.example/relative",
                                    "ads.example/path:x",
                                    "https://ads.example:99999/",
                                    "http://exa mple.com/",
                                    "https:ads.example",
                                    ""})
            QTest::newRow(*address ? address : "empty") << QString::fromUtf8(address);
    }

    void readsTheHostFromTheEncodedAddress()
    {
        QFETCH(QString, address);
        const QUrl url(address);
        const QByteArray encoded = url.toEncoded(QUrl::RemoveFragment);
        if (!encoded.isEmpty())
            QCOMPARE(UrlInterceptor::hostInAddress(encoded).toByteArray(), url.host(QUrl::FullyEncoded).toLatin1());

        BlockList list;
        QVERIFY(list.parseLine("||ads.example/a.js"));
        ProfileFlags flags;
        UrlInterceptor interceptor(&flags);
        interceptor.setRuleList(&list);
        for (const char* extra : {"", "ads.example\nxn--bcher-kva.example"}) {
            interceptor.setExtraHosts(UrlInterceptor::hostSet(extra));
            for (const Info::ResourceType type : {Info::ResourceTypeScript, Info::ResourceTypeMainFrame})
                QCOMPARE(interceptor.shouldBlock(url, "site.test", type),
                         interceptor.shouldBlock(url.host(QUrl::FullyEncoded), "site.test", type, encoded));
        }
    }

    void readsHostLines()
    {
        const HostSet hosts = UrlInterceptor::hostSet("Ads.Example.COM\n\n# note\n  tracker.test  \n");
        QVERIFY(hosts == (HostSet{{"ads.example.com"}, {"tracker.test"}}));
        const HostSet idn = UrlInterceptor::hostSet("bücher.example\nxn--bcher-kva.example\nBÜCHER.example.\n");
        QVERIFY(idn == HostSet{{"xn--bcher-kva.example"}});
    }

    // The built-in list is read from its text straight into the table, as hostSet() reads it.
    void readsTheBuiltInListAsHostSetDoes()
    {
        const QByteArray text = "Ads.Example.COM\r\n\n# note\n  tracker.test  \n\tcdn.test.\n"
                                "bücher.example\n\u00a0BÜCHER.example.\u00a0\n\u00a0#note.test\nx..y.test\n.\n#\n"
                                "last.test";
        ProfileFlags flags;
        UrlInterceptor interceptor(&flags);
        interceptor.setBuiltinHosts(UrlInterceptor::hostSet(QString::fromUtf8(text)));
        const HostSet expected = interceptor.builtinHosts();
        QVERIFY(expected.contains(HostKey{"last.test"}));
        QVERIFY(expected.contains(HostKey{"xn--bcher-kva.example"}));
        QVERIFY(!expected.contains(HostKey{"#note.test"}));
        interceptor.setBuiltinHostsText(text);
        QVERIFY(interceptor.builtinHosts() == expected);
    }

    // The filter reads the profile's switches live, so apply() takes effect for the next request.
    void readsTheFlagsOnEveryRequest()
    {
        ProfileFlags flags;
        UrlInterceptor interceptor(&flags);
        interceptor.setExtraHosts(UrlInterceptor::hostSet("ads.example"));
        QVERIFY(interceptor.shouldBlock("ads.example", "", Info::ResourceTypeImage));
        flags.filterOn = false;
        QVERIFY(!interceptor.shouldBlock("ads.example", "", Info::ResourceTypeImage));
    }

    void shipsABuiltInHostList()
    {
        QFile file(":/filter-hosts.txt");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("# Vesk Filter: hosts only."));
        const HostSet hosts = UrlInterceptor::hostSet(QString::fromUtf8(text));
        QVERIFY2(hosts.size() > 2000, "a few thousand hosts");
        QVERIFY(hosts.contains({"doubleclick.net"}));
        ProfileFlags flags;
        UrlInterceptor interceptor(&flags);
        interceptor.setBuiltinHosts(hosts);
        QVERIFY(interceptor.builtinHosts() == hosts);
        UrlInterceptor fromText(&flags);
        fromText.setBuiltinHostsText(text);
        QVERIFY(fromText.builtinHosts() == hosts);
        for (const HostKey& host : hosts) {
            static const QRegularExpression hostName("^[a-z0-9_-]+(\\.[a-z0-9_-]+)+$");
            const QString name = QString::fromLatin1(host.name);
            QVERIFY2(hostName.match(name).hasMatch(), host.name.constData());
            // Thousands of names in one table: each found, none by a look-alike.
            QVERIFY2(interceptor.isFiltered(name), host.name.constData());
            QVERIFY2(!interceptor.isFiltered(name + QLatin1Char('x')), host.name.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestUrlInterceptor)
#include "test_urlinterceptor.moc"
