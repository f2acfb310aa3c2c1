// The built-in search templates, and how the settings store recognises the
// engine of a stored template.

#include "storage/searchtemplate.h"
#include "storage/settingsstore.h"
#include "storage/vesksettings.h"

#include <QTest>

// Checks SearchTemplate::isUsable, detect and engineOrDetect, and the searchEngine value that
// SettingsStore::load fills in.
class TestSearchTemplate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isUsableTemplate_data();
    void isUsableTemplate();
    void detectsBuiltInEngines_data();
    void detectsBuiltInEngines();
    void normalisesStoredEngine_data();
    void normalisesStoredEngine();
};

// The rows show that a usable template needs an http or https scheme and a non-empty host;
// surrounding whitespace is accepted and the %s placeholder is optional.
void TestSearchTemplate::isUsableTemplate_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<bool>("usable");
    QTest::newRow("ddg") << SearchTemplate::ddg() << true;
    QTest::newRow("http scheme") << QStringLiteral("http://search.test/?q=%s") << true;
    QTest::newRow("no placeholder") << QStringLiteral("https://search.test/find?q=") << true;
    QTest::newRow("padded") << QStringLiteral("  https://search.test/?q=%s \n") << true;
    QTest::newRow("ftp scheme") << QStringLiteral("ftp://search.test/?q=%s") << false;
    QTest::newRow("empty host") << QStringLiteral("https:///?q=%s") << false;
    QTest::newRow("blank") << QStringLiteral("   ") << false;
    QTest::newRow("no scheme") << QStringLiteral("search.test/?q=%s") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(%s)") << false;
}

void TestSearchTemplate::isUsableTemplate()
{
    QFETCH(QString, templ);
    QFETCH(bool, usable);
    QCOMPARE(SearchTemplate::isUsable(templ), usable);
}

// An empty template counts as ddg. A DuckDuckGo template matches only over https, with an optional
// www, a host in any case, a root path with or without its slash and a single q parameter; a
// second parameter, fragment, port, user info, other path or other key makes it custom.
void TestSearchTemplate::detectsBuiltInEngines_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("engine");
    const QString ddg = QStringLiteral("ddg");
    const QString sp = QStringLiteral("startpage");
    const QString custom = QStringLiteral("custom");
    QTest::newRow("empty") << QString() << ddg;
    QTest::newRow("ddg template") << SearchTemplate::ddg() << ddg;
    QTest::newRow("ddg www") << QStringLiteral("https://www.duckduckgo.com/?q=%s") << ddg;
    QTest::newRow("ddg no path") << QStringLiteral("https://duckduckgo.com?q=%s") << ddg;
    QTest::newRow("ddg upper-case host") << QStringLiteral("https://DuckDuckGo.com/?q=%s") << ddg;
    // Padding is trimmed and the missing %s after q= still matches ddg.
    QTest::newRow("ddg placeholder appended") << QStringLiteral(" https://duckduckgo.com/?q= ") << ddg;
    QTest::newRow("ddg over http") << QStringLiteral("http://duckduckgo.com/?q=%s") << custom;
    QTest::newRow("ddg second parameter") << QStringLiteral("https://duckduckgo.com/?q=%s&kl=de-de") << custom;
    QTest::newRow("ddg fragment") << QStringLiteral("https://duckduckgo.com/?q=%s#top") << custom;
    QTest::newRow("ddg port") << QStringLiteral("https://duckduckgo.com:443/?q=%s") << custom;
    QTest::newRow("ddg user info") << QStringLiteral("https://me@duckduckgo.com/?q=%s") << custom;
    QTest::newRow("ddg other path") << QStringLiteral("https://duckduckgo.com/html/?q=%s") << custom;
    QTest::newRow("ddg other key") << QStringLiteral("https://duckduckgo.com/?query=%s") << custom;
    QTest::newRow("ddg look-alike host") << QStringLiteral("https://duckduckgo.com.evil.test/?q=%s") << custom;
    QTest::newRow("startpage template") << SearchTemplate::startpage() << sp;
    // Startpage matches on /sp/search or /search, with or without www; its root path counts as
    // custom.
    QTest::newRow("startpage bare sp/search") << QStringLiteral("https://startpage.com/sp/search?q=%s") << sp;
    QTest::newRow("startpage search") << QStringLiteral("https://www.startpage.com/search?q=%s") << sp;
    QTest::newRow("startpage root") << QStringLiteral("https://www.startpage.com/?q=%s") << custom;
    QTest::newRow("other engine") << QStringLiteral("https://search.test/?q=%s") << custom;
    // The space in the host makes the URL invalid, so it counts as custom.
    QTest::newRow("not a url") << QStringLiteral("https://exa mple.test/?q=%s") << custom;
}

void TestSearchTemplate::detectsBuiltInEngines()
{
    QFETCH(QString, templ);
    QFETCH(QString, engine);
    QCOMPARE(SearchTemplate::detect(templ), engine);
}

// A stored engine is kept only when it exactly matches a known name; otherwise the engine is
// detected from the stored template.
void TestSearchTemplate::normalisesStoredEngine_data()
{
    QTest::addColumn<QVariant>("storedEngine");
    QTest::addColumn<QString>("storedTemplate");
    QTest::addColumn<QString>("loaded");
    const QString startpage = SearchTemplate::startpage();
    // A known engine is kept even when the template belongs to another engine.
    QTest::newRow("known kept") << QVariant(QStringLiteral("ddg")) << startpage << QStringLiteral("ddg");
    QTest::newRow("missing detected") << QVariant() << startpage << QStringLiteral("startpage");
    QTest::newRow("unknown detected") << QVariant(QStringLiteral("bing")) << QStringLiteral("https://search.test/?q=")
                                      << QStringLiteral("custom");
    // Names are case-sensitive: "Startpage" is not known, so the ddg template decides and gives
    // ddg.
    QTest::newRow("wrong case detected") << QVariant(QStringLiteral("Startpage")) << SearchTemplate::ddg()
                                         << QStringLiteral("ddg");
}

void TestSearchTemplate::normalisesStoredEngine()
{
    QFETCH(QVariant, storedEngine);
    QFETCH(QString, storedTemplate);
    QFETCH(QString, loaded);
    SettingsStore store;
    // This class has no init, so each row clears the store itself.
    store.clear();
    if (storedEngine.isValid()) store.setValue(QStringLiteral("searchEngine"), storedEngine);
    store.setValue(QStringLiteral("searchTemplate"), storedTemplate);
    // sync writes to disk before a fresh store loads.
    store.sync();
    const VeskSettings settings = SettingsStore().load();
    QCOMPARE(settings.searchEngine, loaded);
    QCOMPARE(settings.searchTemplate, storedTemplate);
    // An invalid QVariant converts to an empty string, so the missing row passes an empty engine
    // and must still detect startpage.
    QCOMPARE(SearchTemplate::engineOrDetect(storedEngine.toString(), storedTemplate), loaded);
}

QTEST_GUILESS_MAIN(TestSearchTemplate)
#include "test_searchtemplate.moc"
