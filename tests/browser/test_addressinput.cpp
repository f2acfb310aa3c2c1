/*
 * Checks AddressInput, which turns text typed into the address bar into either a web address to
 * load or a search. Each row gives the typed text, the address webAddress should return in fully
 * encoded form, and what upgradedToHttps makes of that address. The test calls webAddress first
 * and upgrades only an address it returned, so a searched row must leave both expected columns
 * empty.
 */
#include "browser/addressinput.h"

#include <QTest>

// What typed text becomes: the address the window loads, or a search.
class TestAddressInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedTextOpensOrSearches_data();
    void typedTextOpensOrSearches();
};

void TestAddressInput::typedTextOpensOrSearches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("plain");     // "" means: searched
    QTest::addColumn<QString>("httpsOnly"); // with the HTTPS-only setting

    // One empty string is the expectation of every searched row, in both columns.
    const QString search;
    // Keeps each case to one call; the arguments go in column order: typed, plain, httpsOnly.
    auto row = [](const char* name, const QString& typed, const QString& plain, const QString& https) {
        QTest::newRow(name) << typed << plain << https;
    };
    // Words and numbers are searches, never DNS look-ups.
    row("one word", QStringLiteral("weather"), search, search);
    row("sentence", QStringLiteral("what is tor"), search, search);
    row("decimal", QStringLiteral("1.2"), search, search);
    row("pi", QStringLiteral("3.14"), search, search);
    // Three numeric parts do not make a full dotted IPv4 address, so the text is not tried as a
    // host.
    row("three numbers", QStringLiteral("1.2.3"), search, search);
    // 256 is above the largest octet value, 255, so this is not an IPv4 address and is searched.
    row("octet too big", QStringLiteral("256.1.1.1"), search, search);
    row("loose numeric host", QStringLiteral("0x7f.1"), search, search);
    row("bare localhost", QStringLiteral("localhost"), search, search);
    row("dotted words with space", QStringLiteral("tor.what is"), search, search);
    row("e-mail address", QStringLiteral("me@example.org"), search, search);
    row("leading dot", QStringLiteral(".org"), search, search);
    row("empty label", QStringLiteral("a..b"), search, search);
    // Host names.
    row("host", QStringLiteral("example.org"), QStringLiteral("http://example.org"),
        QStringLiteral("https://example.org"));
    row("host padded", QStringLiteral("  example.org  "), QStringLiteral("http://example.org"),
        QStringLiteral("https://example.org"));
    // The space in the path comes out as %20 in the fully encoded form; the query and fragment
    // pass through unchanged.
    row("host and path", QStringLiteral("site.test/a b?q=1#top"), QStringLiteral("http://site.test/a%20b?q=1#top"),
        QStringLiteral("https://site.test/a%20b?q=1#top"));
    row("host with trailing dot", QStringLiteral("example.org."), QStringLiteral("http://example.org."),
        QStringLiteral("https://example.org."));
    // The non-ASCII label comes out in its ACE form, xn--bcher-kva, in the fully encoded address.
    row("international host", QStringLiteral("bücher.de"), QStringLiteral("http://xn--bcher-kva.de"),
        QStringLiteral("https://xn--bcher-kva.de"));
    // IP addresses and ports.
    row("ipv4", QStringLiteral("192.168.1.1"), QStringLiteral("http://192.168.1.1"),
        QStringLiteral("https://192.168.1.1"));
    row("ipv4 and port", QStringLiteral("10.0.0.1:8080/x"), QStringLiteral("http://10.0.0.1:8080/x"),
        QStringLiteral("https://10.0.0.1:8080/x"));
    row("ipv6", QStringLiteral("[::1]"), QStringLiteral("http://[::1]"), QStringLiteral("https://[::1]"));
    row("ipv6 and port", QStringLiteral("[2001:db8::1]:8443"), QStringLiteral("http://[2001:db8::1]:8443"),
        QStringLiteral("https://[2001:db8::1]:8443"));
    row("name and port", QStringLiteral("devbox:3000"), QStringLiteral("http://devbox:3000"),
        QStringLiteral("https://devbox:3000"));
    row("host and port", QStringLiteral("example.org:8080"), QStringLiteral("http://example.org:8080"),
        QStringLiteral("https://example.org:8080"));
    // 70000 is beyond the largest port, 65535, so the text is searched instead of opened.
    row("port out of range", QStringLiteral("devbox:70000"), search, search);
    // Schemes: only the web ones open.
    row("http", QStringLiteral("http://example.org/x"), QStringLiteral("http://example.org/x"),
        QStringLiteral("https://example.org/x"));
    // The scheme and host are lower-cased, and the path keeps its slash.
    row("http upper case", QStringLiteral("HTTP://Example.ORG/"), QStringLiteral("http://example.org/"),
        QStringLiteral("https://example.org/"));
    row("http single word", QStringLiteral("http://weather"), QStringLiteral("http://weather"),
        QStringLiteral("https://weather"));
    // An explicit :80 is the default http port, so the upgrade drops it. Compare the two rows
    // below: https with :80 keeps its port, and 8080 survives the upgrade.
    row("http port 80 dropped on upgrade", QStringLiteral("http://a.test:80/"), QStringLiteral("http://a.test:80/"),
        QStringLiteral("https://a.test/"));
    row("typed port 80 dropped on upgrade", QStringLiteral("a.test:80"), QStringLiteral("http://a.test:80"),
        QStringLiteral("https://a.test"));
    row("https keeps its port 80", QStringLiteral("https://a.test:80/"), QStringLiteral("https://a.test:80/"),
        QStringLiteral("https://a.test:80/"));
    row("http other port kept", QStringLiteral("http://a.test:8080/"), QStringLiteral("http://a.test:8080/"),
        QStringLiteral("https://a.test:8080/"));
    // Without // there is no host, so the text is searched.
    row("http without host", QStringLiteral("http:example"), search, search);
    row("password kept for loading", QStringLiteral("https://u:pw@a.test/"), QStringLiteral("https://u:pw@a.test/"),
        QStringLiteral("https://u:pw@a.test/"));
    // Schemes other than http and https are searched rather than opened, from file down to mailto.
    row("file", QStringLiteral("file:///etc/hosts"), search, search);
    row("javascript", QStringLiteral("javascript:alert(1)"), search, search);
    row("vesk", QStringLiteral("vesk://unlock"), search, search);
    row("qrc", QStringLiteral("qrc:/newtab.html"), search, search);
    row("about", QStringLiteral("about:blank"), search, search);
    row("data", QStringLiteral("data:text/html,<b>x</b>"), search, search);
    row("ftp", QStringLiteral("ftp://example.org/"), search, search);
    row("mailto", QStringLiteral("mailto:me@example.org"), search, search);
}

void TestAddressInput::typedTextOpensOrSearches()
{
    QFETCH(QString, typed);
    QFETCH(QString, plain);
    QFETCH(QString, httpsOnly);

    // An empty QUrl is how webAddress reports a search.
    const QUrl address = AddressInput::webAddress(typed);
    QCOMPARE(address.toString(QUrl::FullyEncoded), plain);
    // The upgrade is checked only for addresses that open.
    if (!address.isEmpty())
        QCOMPARE(AddressInput::upgradedToHttps(address).toString(QUrl::FullyEncoded), httpsOnly);
    else
        QVERIFY(httpsOnly.isEmpty());
}

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestAddressInput)
#include "test_addressinput.moc"
