/*
 * Checks the extension support code against a fixture folder, hand-written JSON and temporary
 * files. It covers reading manifests with locale fallback, the short error messages for bad input,
 * and the dropping of fields of the wrong type. It also checks that file paths stay within the
 * extension folder, how match patterns parse and match, and how identifiers are derived. Further
 * slots cover per-extension JSON storage, the limits listed for a packaged extension, and the
 * extension scheme's script injection and MIME types. Each slot builds its own inputs, and only
 * the installed-extension check depends on the system; it is skipped when that folder is absent.
 */
#include "browser/extensionid.h"
#include "browser/extensionlimits.h"
#include "browser/extensionmanifest.h"
#include "browser/extensionpattern.h"
#include "browser/extensionscheme.h"
#include "browser/extensionstorage.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Folder of a system-packaged extension. The slot using it is skipped when no manifest is there.
const char kUblock[] = "/usr/share/chromium/extensions/ublock-origin";

// Fixture extension in the source tree, with its manifest and locale folders.
QString fixture()
{
    return TestEnv::sourceDir() + QStringLiteral("/tests/browser/data/testext");
}

// Parent folders are made first. A failing QVERIFY here ends only this helper, so the caller
// carries on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class TestExtensionManifest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsFixtureWithItsLocales();
    void hostileManifests_data();
    void hostileManifests();
    void fieldsOfWrongTypeAreLeftOut();
    void pathsNeverLeaveTheFolder_data();
    void pathsNeverLeaveTheFolder();
    void matchPatterns_data();
    void matchPatterns();
    void identifiers();
    void storageKeepsItemsInItsFile();
    void ublockOriginFromItsFolder();
    void pagesGetTheShimFirst_data();
    void pagesGetTheShimFirst();
    void servesKnownTypes();
};

// en_US must find the English messages. Content scripts keep their manifest order: the first runs
// at End, the second at Start.
void TestExtensionManifest::readsFixtureWithItsLocales()
{
    const ExtensionManifest en = ExtensionManifest::read(fixture(), QStringLiteral("en_US"));
    QVERIFY2(en.error.isEmpty(), qPrintable(en.error));
    QCOMPARE(en.name, QStringLiteral("Vesk Test Extension"));
    QCOMPARE(en.description, QStringLiteral("Changes the test page."));
    QCOMPARE(en.version, QStringLiteral("1.2.3"));
    QCOMPARE(en.popup, QStringLiteral("popup.html"));
    QCOMPARE(en.contentScripts.size(), 2);
    QCOMPARE(en.contentScripts[0].runAt, ExtensionContentScript::RunAt::End);
    QCOMPARE(en.contentScripts[1].runAt, ExtensionContentScript::RunAt::Start);
    QCOMPARE(en.contentScripts[0].css, QStringList{QStringLiteral("hide.css")});
    QVERIFY(!en.background);

    // German overrides the greeting and falls back to English for the rest.
    const ExtensionManifest de = ExtensionManifest::read(fixture(), QStringLiteral("de_CH"));
    // The name comes from the English messages. The greeting comes from the German ones with its
    // $WHO$ placeholder left in place.
    QCOMPARE(de.name, QStringLiteral("Vesk Test Extension"));
    QCOMPARE(de.messages.value("greeting").toObject().value("message").toString(), QStringLiteral("Hallo $WHO$"));
}

void TestExtensionManifest::hostileManifests_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("error");
    // Valid version fields shared by the rows, so each row differs only in the field under test.
    const QByteArray ok = R"("manifest_version": 3, "version": "1.0")";
    QTest::newRow("not json") << QByteArray("{ name: 'x' ") << "not a JSON object";
    QTest::newRow("array") << QByteArray("[1, 2]") << "not a JSON object";
    QTest::newRow("empty") << QByteArray() << "not a JSON object";
    QTest::newRow("no name") << "{" + ok + "}"
                             << "no name";
    QTest::newRow("name is a number") << "{" + ok + R"(, "name": 12})"
                                      << "no name";
    QTest::newRow("name is blanks") << "{" + ok + R"(, "name": " \n\t "})"
                                    << "no name";
    // A name whose __MSG_ key has no message counts as having no name.
    QTest::newRow("missing message") << "{" + ok + R"(, "name": "__MSG_nothing__"})"
                                     << "no name";
    QTest::newRow("no version") << QByteArray(R"({"manifest_version": 3, "name": "a"})") << "no valid version";
    QTest::newRow("version with markup") << QByteArray(R"({"manifest_version": 3, "name": "a", "version": "<b>1</b>"})")
                                         << "no valid version";
    // manifest_version must be a number, and 1 is refused; the text "3" fails as well.
    QTest::newRow("manifest version 1") << QByteArray(R"({"manifest_version": 1, "name": "a", "version": "1"})")
                                        << "manifest_version";
    QTest::newRow("manifest version text")
        << QByteArray(R"({"manifest_version": "3", "name": "a", "version": "1"})") << "manifest_version";
    // A manifest over 1 MB is refused by size, before any parsing.
    QTest::newRow("10 MB name") << "{" + ok + R"(, "name": ")" + QByteArray(10 * 1024 * 1024, 'a') + "\"}"
                                << "larger than 1 MB";
    // 100000 unclosed brackets must fail as bad JSON rather than by exhausting the stack.
    QTest::newRow("deep nesting") << "{" + ok + R"(, "name": "a", "x": )" + QByteArray(100000, '[') << "not a JSON";
}

void TestExtensionManifest::hostileManifests()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, error);
    const ExtensionManifest m = ExtensionManifest::parse(manifest, QStringLiteral("en"));
    QVERIFY2(m.error.contains(error), qPrintable(m.error));
    // Errors stay under 200 characters, so a message never carries the 10 MB name back.
    QVERIFY(m.error.size() < 200);
}

// Fields of the wrong type are dropped one by one while the manifest as a whole still loads.
void TestExtensionManifest::fieldsOfWrongTypeAreLeftOut()
{
    const QByteArray manifest = R"({
        "manifest_version": 2, "version": "2.0",
        "name": "<img src=x onerror=alert(1)>\u202eevil\n",
        "description": ["not", "text"],
        "browser_action": {"default_popup": 7},
        "action": "popup.html",
        "permissions": "tabs",
        "content_scripts": [
            "content.js",
            {"matches": "http://a.test/*", "js": ["a.js"]},
            {"matches": ["not a pattern", "http://*.b.test/*", 5, "chrome://settings/*"], "js": ["b.js", 3, "../c.js"],
             "run_at": "sometime", "all_frames": "yes"},
            {"matches": ["<all_urls>"], "js": ["/x/../../escape.js"]}
        ]})";
    const ExtensionManifest m = ExtensionManifest::parse(manifest, QStringLiteral("en"));
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    // Markup stays text for the interface to show as text; the direction
    // override and the line break are gone.
    QCOMPARE(m.name, QStringLiteral("<img src=x onerror=alert(1)>evil"));
    QVERIFY(m.description.isEmpty());
    QVERIFY(m.popup.isEmpty());
    QVERIFY(m.permissions.isEmpty());
    // Only the third entry survives. The bare string and the entry whose matches is a string are
    // dropped. The last entry loses its only script path and goes too.
    QCOMPARE(m.contentScripts.size(), 1);
    const ExtensionContentScript& s = m.contentScripts.first();
    QCOMPARE(s.matches.size(), 1);
    QVERIFY(s.matches.first().matches(QUrl("http://x.b.test/page")));
    QCOMPARE(s.js, QStringList{QStringLiteral("b.js")});
    // An unknown run_at falls back to Idle, and "yes" is no boolean, so allFrames stays false.
    QCOMPARE(s.runAt, ExtensionContentScript::RunAt::Idle);
    QVERIFY(!s.allFrames);
}

// An empty clean path means the input is refused.
void TestExtensionManifest::pathsNeverLeaveTheFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << "js/a.js"
                           << "js/a.js";
    QTest::newRow("leading slash") << "/js/a.js"
                                   << "js/a.js";
    QTest::newRow("dot segments") << "./js/./a.js"
                                  << "js/a.js";
    QTest::newRow("parent") << "../a.js"
                            << "";
    QTest::newRow("inner parent") << "js/../../a.js"
                                  << "";
    // Refused outright. Turning backslashes into slashes would give a.js, which is not empty.
    QTest::newRow("backslash") << "js\\..\\a.js"
                               << "";
    QTest::newRow("drive") << "C:/a.js"
                           << "";
    QTest::newRow("nul") << QStringLiteral("a.js") + QChar(0) + "x"
                         << "";
    QTest::newRow("empty") << ""
                           << "";
    // 5000 characters exceed the accepted length and are refused.
    QTest::newRow("very long") << QString(5000, 'a') << "";
}

void TestExtensionManifest::pathsNeverLeaveTheFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, clean);
    QCOMPARE(ExtensionManifest::relativePath(path), clean);

    // A link inside the folder that points out of it is not followed.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/ext");
    writeFile(dir.path() + "/secret.txt", "secret");
    writeFile(dir.path() + "/ext/inside.txt", "ok");
    // The link sits inside ext but points to secret.txt outside it.
    QVERIFY(QFile::link(dir.path() + "/secret.txt", dir.path() + "/ext/link.txt"));
    QVERIFY(!ExtensionManifest::filePath(dir.path() + "/ext", "inside.txt").isEmpty());
    QVERIFY(ExtensionManifest::filePath(dir.path() + "/ext", "link.txt").isEmpty());
    QVERIFY(ExtensionManifest::filePath(dir.path() + "/ext", "../secret.txt").isEmpty());
}

void TestExtensionManifest::matchPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("matches");
    QTest::newRow("all urls http") << "<all_urls>"
                                   << "http://a.test/x" << true << true;
    QTest::newRow("all urls file") << "<all_urls>"
                                   << "file:///tmp/a.html" << true << true;
    QTest::newRow("all urls not data") << "<all_urls>"
                                       << "data:text/html,x" << true << false;
    QTest::newRow("star scheme https") << "*://a.test/*"
                                       << "https://a.test/" << true << true;
    QTest::newRow("star scheme not ftp") << "*://a.test/*"
                                         << "ftp://a.test/" << true << false;
    QTest::newRow("subdomain") << "*://*.a.test/*"
                               << "http://x.y.a.test/p?q=1" << true << true;
    // *. also matches the bare domain itself.
    QTest::newRow("bare domain") << "*://*.a.test/*"
                                 << "http://a.test/" << true << true;
    // Matching goes by whole labels, so evila.test does not end in .a.test.
    QTest::newRow("suffix is not a subdomain") << "*://*.a.test/*"
                                               << "http://evila.test/" << true << false;
    QTest::newRow("host case") << "http://A.Test/*"
                               << "http://a.test/x" << true << true;
    QTest::newRow("any port") << "http://a.test/*"
                              << "http://a.test:8080/x" << true << true;
    QTest::newRow("fixed port") << "http://a.test:81/*"
                                << "http://a.test:8080/x" << true << false;
    QTest::newRow("path glob") << "http://a.test/foo*bar"
                               << "http://a.test/foo/x/bar" << true << true;
    QTest::newRow("path exact") << "http://a.test/foo"
                                << "http://a.test/foo/x" << true << false;
    // The query is matched along with the path.
    QTest::newRow("query counts") << "http://a.test/*?id=1"
                                  << "http://a.test/p?id=1" << true << true;
    QTest::newRow("regex chars are literal") << "http://a.test/a.c"
                                             << "http://a.test/abc" << true << false;
    // a.test is only the user part here; the real host is b.test.
    QTest::newRow("user part is not the host") << "http://a.test/*"
                                               << "http://a.test@b.test/" << true << false;
    // A pattern must have a path, and an invalid pattern matches nothing.
    QTest::newRow("no path") << "http://a.test"
                             << "http://a.test/" << false << false;
    QTest::newRow("star inside host") << "http://a*.test/*"
                                      << "http://ab.test/" << false << false;
    QTest::newRow("unknown scheme") << "chrome://a/*"
                                    << "chrome://a/" << false << false;
    // file patterns must leave the host empty.
    QTest::newRow("file with host") << "file://host/*"
                                    << "file:///a" << false << false;
    QTest::newRow("not a pattern") << "hello"
                                   << "http://hello/" << false << false;
    QTest::newRow("markup") << "http://<script>/*"
                            << "http://x/" << false << false;
}

void TestExtensionManifest::matchPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QFETCH(bool, matches);
    const ExtensionPattern p(pattern);
    QCOMPARE(p.isValid(), valid);
    QCOMPARE(p.matches(QUrl(url)), matches);
}

void TestExtensionManifest::identifiers()
{
    // The engine's format, and the same key gives the same identifier wherever installed.
    const QString key = QStringLiteral("MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAtest");
    const QString id = ExtensionId::fromKey(key);
    QVERIFY(ExtensionId::isValid(id));
    // Surrounding blanks and a line break are trimmed before decoding, so the same key gives the
    // same id.
    QCOMPARE(ExtensionId::fromKey(QStringLiteral(" ") + key + QStringLiteral("\n")), id);
    QVERIFY(ExtensionId::fromKey(QStringLiteral("not base64 !!")).isEmpty());
    QVERIFY(ExtensionId::fromKey(QString()).isEmpty());
    QVERIFY(ExtensionId::isValid(ExtensionId::fromPath("/a")));
    // Different install paths give different ids.
    QVERIFY(ExtensionId::fromPath("/a") != ExtensionId::fromPath("/b"));
    // The first 16 bytes of SHA-256("/a"), each hex digit as a letter from a.
    QCOMPARE(ExtensionId::fromPath("/a"), QStringLiteral("gkfanmifiebdemhnofdhmaafcppgncdg"));
    // Each hex digit maps to a letter from a to p, so a q makes the id invalid.
    QVERIFY(!ExtensionId::isValid(QStringLiteral("abcdefghijklmnopabcdefghijklmnoq")));
}

// Items written through one store must still be there when a new store opens the same file.
void TestExtensionManifest::storageKeepsItemsInItsFile()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/data/abc/local.json";
    {
        ExtensionStorage store(file);
        QVERIFY(store.set(QJsonObject{{"a", 1}, {"b", QJsonArray{1, 2}}, {"c", "x"}}));
        QVERIFY(store.remove(QJsonValue("c")));
        QString error;
        QVERIFY(!store.set(QJsonValue("not an object"), &error));
        QVERIFY(!error.isEmpty());
        // One string of kMaxBytes characters, plus its key and JSON syntax, exceeds the bound.
        QVERIFY(!store.set(QJsonObject{{"big", QString(ExtensionStorage::kMaxBytes, 'x')}}, &error));
        QVERIFY(error.contains("full"));
    }
    ExtensionStorage again(file);
    QCOMPARE(again.get(QJsonValue()), (QJsonObject{{"a", 1}, {"b", QJsonArray{1, 2}}}));
    QCOMPARE(again.get(QJsonValue("a")), (QJsonObject{{"a", 1}}));
    // Keys missing from the store are left out of the answer.
    QCOMPARE(again.get(QJsonArray{"a", "zz"}), (QJsonObject{{"a", 1}}));
    // Given an object, its values act as defaults for missing keys, while stored values win.
    QCOMPARE(again.get(QJsonObject{{"a", 5}, {"zz", 7}}), (QJsonObject{{"a", 1}, {"zz", 7}}));
    // Requests of extension pages, as JSON in and out.
    QCOMPARE(again.handle("get", "\"a\""), QByteArray(R"({"items":{"a":1}})"));
    // Broken JSON and an unknown method both produce an error answer.
    QVERIFY(again.handle("get", "{broken").contains("error"));
    QVERIFY(again.handle("drop", "null").contains("error"));
    // clear empties the file too, as the fresh store on the next line shows.
    QCOMPARE(again.handle("clear", "null"), QByteArray("{}"));
    QCOMPARE(ExtensionStorage(file).get(QJsonValue()), QJsonObject());
    // No file, no disk: a store for a profile in memory.
    ExtensionStorage memory;
    QVERIFY(memory.set(QJsonObject{{"k", true}}));
    QCOMPARE(memory.get("k"), (QJsonObject{{"k", true}}));
}

void TestExtensionManifest::ublockOriginFromItsFolder()
{
    if (!QFileInfo::exists(QString::fromLatin1(kUblock) + "/manifest.json"))
        QSKIP("Debian's uBlock Origin (webext-ublock-origin-chromium) is not installed");
    const ExtensionManifest m = ExtensionManifest::read(QString::fromLatin1(kUblock), QStringLiteral("en"));
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    QCOMPARE(m.name, QStringLiteral("uBlock Origin"));
    QVERIFY(!m.description.isEmpty() && !m.description.contains("__MSG_"));
    // The manifest is read directly to compare versions. An unreadable file gives an empty object.
    const QJsonObject raw = QJsonDocument::fromJson([] {
                                QFile f(QString::fromLatin1(kUblock) + "/manifest.json");
                                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                            }())
                                .object();
    QCOMPARE(m.version, raw.value("version").toString());
    QVERIFY(!m.popup.isEmpty());
    QVERIFY(m.background);
    const QStringList limits = extensionLimits(QString::fromLatin1(kUblock));
    // The background limit comes first in the list.
    QCOMPARE(limits.value(0), QStringLiteral("ext.limit.background"));
    QVERIFY(limits.contains(QStringLiteral("ext.limit.requests")));
    QVERIFY(limits.contains(QStringLiteral("ext.limit.tabs")));

    // An extension that needs nothing this engine lacks has no limits.
    QVERIFY(extensionLimits(fixture()).isEmpty());
}

// The tag goes right after the opening head tag, which matches case-insensitively and may carry
// attributes. Without a head it goes after html, then after the doctype, and otherwise at the very
// start.
void TestExtensionManifest::pagesGetTheShimFirst_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("shown");
    const QByteArray tag = "<script src=\"/_vesk/chrome.js\"></script>";
    QTest::newRow("head") << QByteArray("<!doctype html><html lang=en><HEAD><script src=a.js></script>")
                          << "<!doctype html><html lang=en><HEAD>" + tag + "<script src=a.js></script>";
    QTest::newRow("head with attributes")
        << QByteArray("<head id=x><title>t</title>") << "<head id=x>" + tag + "<title>t</title>";
    // header is not mistaken for head, so the tag goes after html.
    QTest::newRow("header is not head") << QByteArray("<html><body><header>h</header>")
                                        << "<html>" + tag + "<body><header>h</header>";
    QTest::newRow("doctype only") << QByteArray("<!DOCTYPE html><p>x") << "<!DOCTYPE html>" + tag + "<p>x";
    QTest::newRow("fragment") << QByteArray("<p>x") << tag + "<p>x";
}

void TestExtensionManifest::pagesGetTheShimFirst()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, shown);
    QCOMPARE(ExtensionSchemeHandler::withShim(html), shown);
}

// Types go by file extension regardless of case, as popup.HTML shows. An unknown extension gives
// application/octet-stream.
void TestExtensionManifest::servesKnownTypes()
{
    QCOMPARE(ExtensionSchemeHandler::mimeType("a/popup.HTML"), QByteArray("text/html"));
    QCOMPARE(ExtensionSchemeHandler::mimeType("a.js"), QByteArray("text/javascript"));
    QCOMPARE(ExtensionSchemeHandler::mimeType("a.css"), QByteArray("text/css"));
    QCOMPARE(ExtensionSchemeHandler::mimeType("messages.json"), QByteArray("application/json"));
    QCOMPARE(ExtensionSchemeHandler::mimeType("icon.svg"), QByteArray("image/svg+xml"));
    QCOMPARE(ExtensionSchemeHandler::mimeType("blob.vesknotatype"), QByteArray("application/octet-stream"));
}

QTEST_GUILESS_MAIN(TestExtensionManifest)
#include "test_extensionmanifest.moc"
