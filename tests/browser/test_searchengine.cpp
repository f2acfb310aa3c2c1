#include "browser/searchengine.h"
#include "storage/searchtemplate.h"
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
    void buildsEncodedSearchUrls_data();
    void buildsEncodedSearchUrls();
    void templateForSettings_data();
    void templateForSettings();
    void takesOverInheritedTemplate_data();
    void takesOverInheritedTemplate();
    void clearInheritedDropsTemplate();
};

void TestSearchEngine::buildsEncodedSearchUrls_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("url");
    QTest::newRow("placeholder twice") << QStringLiteral("https://search.test/%s?q=%s") << QStringLiteral("a b&c")
                                       << QStringLiteral("https://search.test/a%20b%26c?q=a%20b%26c");
    QTest::newRow("plus and percent") << SearchTemplate::ddg() << QStringLiteral("1+1=2 100%")
                                      << QStringLiteral("https://duckduckgo.com/?q=1%2B1%3D2%20100%25");
    QTest::newRow("utf-8") << SearchTemplate::startpage() << QStringLiteral("Grüße 中文")
                           << QStringLiteral(
                                  "https://www.startpage.com/do/search?q=Gr%C3%BC%C3%9Fe%20%E4%B8%AD%E6%96%87");
    QTest::newRow("placeholder in query")
        << SearchTemplate::ddg() << QStringLiteral("%s") << QStringLiteral("https://duckduckgo.com/?q=%25s");
    QTest::newRow("no placeholder") << QStringLiteral(" https://search.test/?q= ") << QStringLiteral("x/y")
                                    << QStringLiteral("https://search.test/?q=x%2Fy");
    QTest::newRow("unreserved kept") << SearchTemplate::ddg() << QStringLiteral("a-b_c.d~e")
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
    const QString ddg = SearchTemplate::ddg();
    QTest::newRow("ddg") << QStringLiteral("ddg") << QStringLiteral("https://search.test/?q=%s") << ddg << false;
    QTest::newRow("startpage") << QStringLiteral("startpage") << ddg << SearchTemplate::startpage() << false;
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

void TestSearchEngine::takesOverInheritedTemplate_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("inherited");
    const QString startpage = SearchTemplate::startpage();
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
    qputenv("VESK_SEARCH", SearchTemplate::startpage().toUtf8());
    SearchEngine::takeInherited();
    QCOMPARE(SearchEngine::inherited(), SearchTemplate::startpage());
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
