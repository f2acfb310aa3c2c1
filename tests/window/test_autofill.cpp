// Autofill of saved logins into real pages served over TLS by the test
// server, and saving logins from HTTP sign-in prompts.

#include "storage/passwordstore.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

const QString kMaster = QStringLiteral("correct horse");

// A text field outside the form comes first: it must not get the user name.
const QByteArray kLoginPage = "<html><head><title>login</title></head><body>\n"
                              "<input id=\"search\" type=\"text\">\n"
                              "<form id=\"f\"><input id=\"other\" type=\"checkbox\"><input id=\"user\" "
                              "type=\"text\"><input id=\"pass\" type=\"password\"></form>\n"
                              "<script>\n"
                              "window.inputs = 0; window.pwned = false;\n"
                              "document.addEventListener('input', function () { window.inputs++; });\n"
                              "</script></body></html>";

const QByteArray kNamedUserPage = "<html><body><form>\n"
                                  "<input id=\"search\" type=\"text\"><input id=\"user\" name=\"username\" "
                                  "type=\"text\"><input id=\"nick\" type=\"text\">\n"
                                  "<input id=\"pass\" type=\"password\"></form></body></html>";

const QByteArray kNoPasswordPage = "<html><body><form><input id=\"user\" type=\"text\"></form></body></html>";

// The login form lives in a frame of another site; it tells the parent what it holds.
const QByteArray kFramingPage =
    "<html><body>\n"
    "<form><input id=\"user\" type=\"text\"><input id=\"pass\" type=\"password\"></form>\n"
    "<iframe src=\"https://other.test/framed\"></iframe>\n"
    "<script>window.framed = null; addEventListener('message', function (e) { window.framed = e.data; });</script>\n"
    "</body></html>";

const QByteArray kFramedPage =
    "<html><body><form><input id=\"user\" type=\"text\"><input id=\"pass\" type=\"password\"></form>\n"
    "<script>setTimeout(function () {\n"
    "  parent.postMessage(document.getElementById('user').value + '|' + document.getElementById('pass').value, '*');\n"
    "}, 600);</script></body></html>";

QString fieldValue(QWebEngineView* view, const char* id)
{
    return WebTest::runJs(view->page(), QStringLiteral("document.getElementById('%1') ? "
                                                       "document.getElementById('%1').value : '<none>'")
                                            .arg(QLatin1String(id)))
        .toString();
}

} // namespace

class TestAutofill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fillsOnlyTheRightLoginIntoTheRightPage_data();
    void fillsOnlyTheRightLoginIntoTheRightPage();
    void hostileLoginsArriveUnchanged_data();
    void hostileLoginsArriveUnchanged();
    void neverFillsIntoOtherSitesFrames();
    void switchedOffSettingsFillNothing_data();
    void switchedOffSettingsFillNothing();
    void signInPromptSavesTheLogin();

private:
    void setLogins(const QStringList& rows);
    void loadIn(MainWindow& w, const QString& url);

    TestHttpServer proxy;
    ModalAnswers answers;
    MainWindow* window = nullptr;
};

void TestAutofill::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    QVERIFY(proxy.enableTls({QStringLiteral("site.test"), QStringLiteral("other.test")}));
    for (const char* host : {"site.test", "other.test"}) {
        proxy.route(host, "/login", kLoginPage);
        proxy.route(host, "/named", kNamedUserPage);
        proxy.route(host, "/nopass", kNoPasswordPage);
        proxy.route(host, "/framing", kFramingPage);
        proxy.route(host, "/framed", kFramedPage);
    }
    TestHttpServer::Response secret;
    secret.body = "<html><body>inside</body></html>";
    secret.basicAuth = "alice:wonder land";
    proxy.route("site.test", "/private", secret);

    VaultFixture::resetData();
    VaultFixture::saveSettings();
    window = new MainWindow(false, false);
    QVERIFY(WebTest::waitForLoad(window->currentView()));
    answers.push(ModalAnswers::text(kMaster));
    QVERIFY(window->ensureVaultUnlocked());
}

void TestAutofill::cleanupTestCase()
{
    delete window;
}

// Rows are "host|user|password".
void TestAutofill::setLogins(const QStringList& rows)
{
    PasswordStore& vault = window->passwordStore();
    for (const SavedLogin& l : vault.all())
        vault.removeHost(l.host);
    for (const QString& row : rows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        QVERIFY(vault.upsert({parts.value(0), parts.value(1), parts.value(2)}));
    }
}

void TestAutofill::loadIn(MainWindow& w, const QString& url)
{
    w.currentView()->load(QUrl(url));
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QCOMPARE(w.currentView()->url(), QUrl(url));
}

void TestAutofill::fillsOnlyTheRightLoginIntoTheRightPage_data()
{
    QTest::addColumn<QStringList>("logins");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QStringList one{QStringLiteral("site.test|alice|s3cret")};
    QTest::newRow("https login page") << one << "https://site.test/login"
                                      << "alice"
                                      << "s3cret";
    QTest::newRow("saved host in capitals")
        << QStringList{QStringLiteral("SITE.Test|alice|s3cret")} << "https://site.test/login"
        << "alice"
        << "s3cret";
    QTest::newRow("field named as user name wins") << one << "https://site.test/named"
                                                   << "alice"
                                                   << "s3cret";
    QTest::newRow("plain http") << one << "http://site.test/login"
                                << ""
                                << "";
    QTest::newRow("another host") << one << "https://other.test/login"
                                  << ""
                                  << "";
    QTest::newRow("another port") << one << "https://site.test:8443/login"
                                  << ""
                                  << "";
    QTest::newRow("saved with that port")
        << QStringList{QStringLiteral("site.test:8443|bob|pw")} << "https://site.test:8443/login"
        << "bob"
        << "pw";
    QTest::newRow("two users for the host")
        << QStringList{QStringLiteral("site.test|alice|a"), QStringLiteral("site.test|bob|b")}
        << "https://site.test/login"
        << ""
        << "";
    QTest::newRow("no password field") << one << "https://site.test/nopass"
                                       << ""
                                       << "<none>";
}

void TestAutofill::fillsOnlyTheRightLoginIntoTheRightPage()
{
    QFETCH(QStringList, logins);
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(QString, password);
    setLogins(logins);
    loadIn(*window, url);
    QWebEngineView* view = window->currentView();
    // The fill script was queued on load, before this read.
    QCOMPARE(fieldValue(view, "user"), user);
    QCOMPARE(fieldValue(view, "pass"), password);
    const QString search = fieldValue(view, "search");
    QVERIFY(search.isEmpty() || search == QLatin1String("<none>"));
    if (!password.isEmpty() && password != QLatin1String("<none>") && url.endsWith(QLatin1String("/login"))) {
        // Page scripts hear about the change, as if the user had typed.
        QCOMPARE(WebTest::runJs(view->page(), QStringLiteral("window.inputs")).toInt(), 2);
    }
}

void TestAutofill::hostileLoginsArriveUnchanged_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("placeholders") << "%2"
                                  << "%1";
    QTest::newRow("quotes and backslashes") << "a\"b'c\\d\\\\"
                                            << "\\');window.pwned=true;//";
    QTest::newRow("line separators") << QStringLiteral("x\u2028y\u2029z") << QStringLiteral("p\u2028');pwned=1;('");
    QTest::newRow("markup") << "</script><img src=x onerror=\"window.pwned=true\">"
                            << "${window.pwned=true}`";
}

void TestAutofill::hostileLoginsArriveUnchanged()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    PasswordStore& vault = window->passwordStore();
    setLogins({});
    QVERIFY(vault.upsert({QStringLiteral("site.test"), user, password}));
    loadIn(*window, QStringLiteral("https://site.test/login"));
    QWebEngineView* view = window->currentView();
    QCOMPARE(fieldValue(view, "user"), user);
    QCOMPARE(fieldValue(view, "pass"), password);
    QCOMPARE(WebTest::runJs(view->page(), QStringLiteral("String(window.pwned)")).toString(), QStringLiteral("false"));
}

void TestAutofill::neverFillsIntoOtherSitesFrames()
{
    setLogins({QStringLiteral("site.test|alice|s3cret"), QStringLiteral("other.test|eve|stolen")});
    loadIn(*window, QStringLiteral("https://site.test/framing"));
    QWebEngineView* view = window->currentView();
    QCOMPARE(fieldValue(view, "user"), QStringLiteral("alice"));
    QVERIFY(
        QTest::qWaitFor([&] { return WebTest::runJs(view->page(), QStringLiteral("window.framed")).isValid(); }, 5000));
    QCOMPARE(WebTest::runJs(view->page(), QStringLiteral("window.framed")).toString(), QStringLiteral("|"));
}

void TestAutofill::switchedOffSettingsFillNothing_data()
{
    QTest::addColumn<bool>("savePasswords");
    QTest::addColumn<bool>("autofillLogins");
    QTest::newRow("autofill off") << true << false;
    QTest::newRow("passwords off") << false << true;
}

void TestAutofill::switchedOffSettingsFillNothing()
{
    QFETCH(bool, savePasswords);
    QFETCH(bool, autofillLogins);
    setLogins({QStringLiteral("site.test|alice|s3cret")});
    VaultFixture::saveSettings([&](VeskSettings& s) {
        s.savePasswords = savePasswords;
        s.autofillLogins = autofillLogins;
    });
    MainWindow w(false, false);
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    answers.push(ModalAnswers::text(kMaster));
    QVERIFY(w.ensureVaultUnlocked());
    loadIn(w, QStringLiteral("https://site.test/login"));
    QCOMPARE(fieldValue(w.currentView(), "user"), QString());
    QCOMPARE(fieldValue(w.currentView(), "pass"), QString());
    VaultFixture::saveSettings();
}

void TestAutofill::signInPromptSavesTheLogin()
{
    setLogins({});
    answers.clear();
    answers.push(ModalAnswers::run([](QWidget* dialog) {
        const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
        QCOMPARE(edits.size(), 2);
        edits.at(0)->setText(QStringLiteral("alice"));
        edits.at(1)->setText(QStringLiteral("wonder land"));
        dialog->findChild<QPushButton*>()->click();
    }));
    loadIn(*window, QStringLiteral("http://site.test/private"));
    QCOMPARE(answers.seen(), QStringList{QStringLiteral("Sign in | ")});
    QCOMPARE(WebTest::runJs(window->currentView()->page(), QStringLiteral("document.body.textContent")).toString(),
             QStringLiteral("inside"));
    const QList<SavedLogin> saved = window->passwordStore().all();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().host, QStringLiteral("site.test"));
    QCOMPARE(saved.first().user, QStringLiteral("alice"));
    QCOMPARE(saved.first().password, QStringLiteral("wonder land"));

    // With saving switched off the site gets no dialog and the request is cancelled.
    VaultFixture::saveSettings([](VeskSettings& s) { s.savePasswords = false; });
    MainWindow off(false, false);
    QVERIFY(WebTest::waitForLoad(off.currentView()));
    answers.clear();
    proxy.clearLog();
    QSignalSpy finished(off.currentView(), &QWebEngineView::loadFinished);
    off.currentView()->load(QUrl(QStringLiteral("http://site.test/private")));
    QVERIFY(finished.wait(15000));
    QVERIFY(answers.seen().isEmpty());
    QCOMPARE(proxy.requests().size(), 1);
    VaultFixture::saveSettings();
}

int main(int argc, char** argv)
{
    // The test server's certificate is self-signed and made for this run only.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --ignore-certificate-errors");
    WebTest::prepare();
    QApplication app(argc, argv);
    WebTest::nameApplication();
    TestAutofill tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_autofill.moc"
