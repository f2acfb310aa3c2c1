#include "browser/searchengine.h"
#include "storage/settingsstore.h"
#include "storage/vesksettings.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

const char kChildMode[] = "VESK_TEST_SEARCH_CHILD";

// Runs in a child started with VESK_SEARCH set: takes the template over and
// reports what is left of the variable, here and in a process it starts.
int runInheritChild(int argc, char** argv)
{
    const QByteArray sent = qgetenv("VESK_SEARCH");
    SearchEngine::takeInherited();

    QCoreApplication app(argc, argv);
    QFile environ(QStringLiteral("/proc/self/environ"));
    const QByteArray initialEnvironment = environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();

    QProcess grandchild;
    grandchild.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("printf %s \"${VESK_SEARCH-unset}\"")});
    grandchild.waitForFinished(10000);

    const QJsonObject report{
        {QStringLiteral("inherited"), SearchEngine::inherited()},
        {QStringLiteral("getenvGone"), std::getenv("VESK_SEARCH") == nullptr},
        {QStringLiteral("bytesWiped"), sent.isEmpty() || !initialEnvironment.contains(sent)},
        {QStringLiteral("grandchild"), QString::fromUtf8(grandchild.readAllStandardOutput())},
    };
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

} // namespace

class TestSearchEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isUsableTemplate_data();
    void isUsableTemplate();
    void detectsBuiltInEngines_data();
    void detectsBuiltInEngines();
    void buildsEncodedSearchUrls_data();
    void buildsEncodedSearchUrls();
    void templateForSettings_data();
    void templateForSettings();
    void normalisesStoredEngine_data();
    void normalisesStoredEngine();
    void takesOverInheritedTemplate_data();
    void takesOverInheritedTemplate();
    void clearInheritedDropsTemplate();
};

void TestSearchEngine::isUsableTemplate_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<bool>("usable");
    QTest::newRow("ddg") << SearchEngine::ddgTemplate() << true;
    QTest::newRow("http scheme") << QStringLiteral("http://search.test/?q=%s") << true;
    QTest::newRow("no placeholder") << QStringLiteral("https://search.test/find?q=") << true;
    QTest::newRow("padded") << QStringLiteral("  https://search.test/?q=%s \n") << true;
    QTest::newRow("ftp scheme") << QStringLiteral("ftp://search.test/?q=%s") << false;
    QTest::newRow("empty host") << QStringLiteral("https:///?q=%s") << false;
    QTest::newRow("blank") << QStringLiteral("   ") << false;
    QTest::newRow("no scheme") << QStringLiteral("search.test/?q=%s") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(%s)") << false;
}

void TestSearchEngine::isUsableTemplate()
{
    QFETCH(QString, templ);
    QFETCH(bool, usable);
    QCOMPARE(SearchEngine::isUsableTemplate(templ), usable);
}

void TestSearchEngine::detectsBuiltInEngines_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("engine");
    const QString ddg = QStringLiteral("ddg");
    const QString sp = QStringLiteral("startpage");
    const QString custom = QStringLiteral("custom");
    QTest::newRow("empty") << QString() << ddg;
    QTest::newRow("ddg template") << SearchEngine::ddgTemplate() << ddg;
    QTest::newRow("ddg www") << QStringLiteral("https://www.duckduckgo.com/?q=%s") << ddg;
    QTest::newRow("ddg no path") << QStringLiteral("https://duckduckgo.com?q=%s") << ddg;
    QTest::newRow("ddg upper-case host") << QStringLiteral("https://DuckDuckGo.com/?q=%s") << ddg;
    QTest::newRow("ddg placeholder appended") << QStringLiteral(" https://duckduckgo.com/?q= ") << ddg;
    QTest::newRow("ddg over http") << QStringLiteral("http://duckduckgo.com/?q=%s") << custom;
    QTest::newRow("ddg second parameter") << QStringLiteral("https://duckduckgo.com/?q=%s&kl=de-de") << custom;
    QTest::newRow("ddg fragment") << QStringLiteral("https://duckduckgo.com/?q=%s#top") << custom;
    QTest::newRow("ddg port") << QStringLiteral("https://duckduckgo.com:443/?q=%s") << custom;
    QTest::newRow("ddg user info") << QStringLiteral("https://me@duckduckgo.com/?q=%s") << custom;
    QTest::newRow("ddg other path") << QStringLiteral("https://duckduckgo.com/html/?q=%s") << custom;
    QTest::newRow("ddg other key") << QStringLiteral("https://duckduckgo.com/?query=%s") << custom;
    QTest::newRow("ddg look-alike host") << QStringLiteral("https://duckduckgo.com.evil.test/?q=%s") << custom;
    QTest::newRow("startpage template") << SearchEngine::startpageTemplate() << sp;
    QTest::newRow("startpage bare sp/search") << QStringLiteral("https://startpage.com/sp/search?q=%s") << sp;
    QTest::newRow("startpage search") << QStringLiteral("https://www.startpage.com/search?q=%s") << sp;
    QTest::newRow("startpage root") << QStringLiteral("https://www.startpage.com/?q=%s") << custom;
    QTest::newRow("other engine") << QStringLiteral("https://search.test/?q=%s") << custom;
    QTest::newRow("not a url") << QStringLiteral("https://exa mple.test/?q=%s") << custom;
}

void TestSearchEngine::detectsBuiltInEngines()
{
    QFETCH(QString, templ);
    QFETCH(QString, engine);
    QCOMPARE(SearchEngine::detect(templ), engine);
}

void TestSearchEngine::buildsEncodedSearchUrls_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("url");
    QTest::newRow("placeholder twice") << QStringLiteral("https://search.test/%s?q=%s") << QStringLiteral("a b&c")
                                       << QStringLiteral("https://search.test/a%20b%26c?q=a%20b%26c");
    QTest::newRow("plus and percent") << SearchEngine::ddgTemplate() << QStringLiteral("1+1=2 100%")
                                      << QStringLiteral("https://duckduckgo.com/?q=1%2B1%3D2%20100%25");
    QTest::newRow("utf-8") << SearchEngine::startpageTemplate() << QStringLiteral("Grüße 中文")
                           << QStringLiteral(
                                  "https://www.startpage.com/do/search?q=Gr%C3%BC%C3%9Fe%20%E4%B8%AD%E6%96%87");
    QTest::newRow("placeholder in query")
        << SearchEngine::ddgTemplate() << QStringLiteral("%s") << QStringLiteral("https://duckduckgo.com/?q=%25s");
    QTest::newRow("no placeholder") << QStringLiteral(" https://search.test/?q= ") << QStringLiteral("x/y")
                                    << QStringLiteral("https://search.test/?q=x%2Fy");
    QTest::newRow("unreserved kept") << SearchEngine::ddgTemplate() << QStringLiteral("a-b_c.d~e")
                                     << QStringLiteral("https://duckduckgo.com/?q=a-b_c.d~e");
}

void TestSearchEngine::buildsEncodedSearchUrls()
{
    QFETCH(QString, templ);
    QFETCH(QString, query);
    QFETCH(QString, url);
    const QUrl built = SearchEngine::urlFor(templ, query);
    QVERIFY(built.isValid());
    QCOMPARE(built.toString(QUrl::FullyEncoded), url);
}

void TestSearchEngine::templateForSettings_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fellBack");
    const QString ddg = SearchEngine::ddgTemplate();
    QTest::newRow("ddg") << QStringLiteral("ddg") << QStringLiteral("https://search.test/?q=%s") << ddg << false;
    QTest::newRow("startpage") << QStringLiteral("startpage") << ddg << SearchEngine::startpageTemplate() << false;
    QTest::newRow("custom usable") << QStringLiteral("custom") << QStringLiteral("  https://search.test/?q=%s ")
                                   << QStringLiteral("https://search.test/?q=%s") << false;
    QTest::newRow("custom empty") << QStringLiteral("custom") << QString() << ddg << true;
    QTest::newRow("custom ftp") << QStringLiteral("custom") << QStringLiteral("ftp://search.test/?q=%s") << ddg << true;
    QTest::newRow("unknown engine") << QStringLiteral("bing") << QStringLiteral("https://search.test/?q=%s") << ddg
                                    << false;
}

void TestSearchEngine::templateForSettings()
{
    QFETCH(QString, engine);
    QFETCH(QString, templ);
    QFETCH(QString, expected);
    QFETCH(bool, fellBack);
    VeskSettings settings = VeskSettings::defaults();
    settings.searchEngine = engine;
    settings.searchTemplate = templ;
    bool reported = !fellBack;
    QCOMPARE(SearchEngine::templateFor(settings, &reported), expected);
    QCOMPARE(reported, fellBack);
    QCOMPARE(SearchEngine::templateFor(settings), expected);
}

void TestSearchEngine::normalisesStoredEngine_data()
{
    QTest::addColumn<QVariant>("storedEngine");
    QTest::addColumn<QString>("storedTemplate");
    QTest::addColumn<QString>("loaded");
    const QString startpage = SearchEngine::startpageTemplate();
    QTest::newRow("known kept") << QVariant(QStringLiteral("ddg")) << startpage << QStringLiteral("ddg");
    QTest::newRow("missing detected") << QVariant() << startpage << QStringLiteral("startpage");
    QTest::newRow("unknown detected") << QVariant(QStringLiteral("bing")) << QStringLiteral("https://search.test/?q=")
                                      << QStringLiteral("custom");
    QTest::newRow("wrong case detected") << QVariant(QStringLiteral("Startpage")) << SearchEngine::ddgTemplate()
                                         << QStringLiteral("ddg");
}

void TestSearchEngine::normalisesStoredEngine()
{
    QFETCH(QVariant, storedEngine);
    QFETCH(QString, storedTemplate);
    QFETCH(QString, loaded);
    SettingsStore store;
    store.clear();
    if (storedEngine.isValid()) store.setValue(QStringLiteral("searchEngine"), storedEngine);
    store.setValue(QStringLiteral("searchTemplate"), storedTemplate);
    store.sync();
    const VeskSettings settings = SettingsStore().load();
    QCOMPARE(settings.searchEngine, loaded);
    QCOMPARE(settings.searchTemplate, storedTemplate);
    QCOMPARE(engineOrDetect(storedEngine.toString(), storedTemplate), loaded);
}

void TestSearchEngine::takesOverInheritedTemplate_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("inherited");
    const QString startpage = SearchEngine::startpageTemplate();
    QTest::newRow("usable") << true << startpage << startpage;
    QTest::newRow("padded") << true << QStringLiteral("  https://search.test/?q=%s  ")
                            << QStringLiteral("https://search.test/?q=%s");
    QTest::newRow("unusable") << true << QStringLiteral("ftp://search.test/?q=%s") << QString();
    QTest::newRow("empty") << true << QString() << QString();
    QTest::newRow("absent") << false << QString() << QString();
}

void TestSearchEngine::takesOverInheritedTemplate()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, inherited);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildMode), QStringLiteral("1"));
    if (set)
        env.insert(QStringLiteral("VESK_SEARCH"), value);
    else
        env.remove(QStringLiteral("VESK_SEARCH"));
    const QByteArray out = TestEnv::runSelf(env);
    QVERIFY(!out.isNull());
    const QJsonObject report = QJsonDocument::fromJson(out).object();
    QCOMPARE(report.value(QStringLiteral("inherited")).toString(), inherited);
    QVERIFY(report.value(QStringLiteral("getenvGone")).toBool());
    QVERIFY2(report.value(QStringLiteral("bytesWiped")).toBool(),
             "the template is still readable in /proc/self/environ");
    QCOMPARE(report.value(QStringLiteral("grandchild")).toString(), QStringLiteral("unset"));
}

void TestSearchEngine::clearInheritedDropsTemplate()
{
    qputenv("VESK_SEARCH", SearchEngine::startpageTemplate().toUtf8());
    SearchEngine::takeInherited();
    QCOMPARE(SearchEngine::inherited(), SearchEngine::startpageTemplate());
    QVERIFY(!qEnvironmentVariableIsSet("VESK_SEARCH"));
    SearchEngine::clearInherited();
    QVERIFY(SearchEngine::inherited().isEmpty());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildMode)) return runInheritChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSearchEngine test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_searchengine.moc"
