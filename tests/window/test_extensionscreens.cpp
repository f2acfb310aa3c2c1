// Pictures of the extensions card with two extensions and of an open
// extension popup, in the dark and the light theme, taken from a private X
// server so they show what a user sees.

#include "browser/browserprofile.h"
#include "browser/extensionmanager.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/settingspage.h"
#include "window/mainwindow.h"

#include "../support/testenv.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "../support/xvfbrun.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <memory>

namespace {

// Samples every second pixel in each direction and counts the distinct RGB values; a blank or
// single-colour grab gives 1. The checks of more than 8 or more than 4 use this to show that
// something was really drawn.
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Opens the settings tab and returns the page found in the current tab, or null.
SettingsPage* settingsPage(MainWindow& w)
{
    w.showSettings();
    return w.tabWidget()->currentWidget()->findChild<SettingsPage*>();
}

// The card whose title is the extensions section's.
QFrame* extensionsCard(QWidget* page)
{
    // Cards and their titles are found by object name, and the first card whose title is the
    // extensions section's wins.
    for (QFrame* card : page->findChildren<QFrame*>(QStringLiteral("card")))
        for (QLabel* title : card->findChildren<QLabel*>(QStringLiteral("sectionTitle")))
            if (title->text() == I18n::tr("settings.extensions")) return card;
    return nullptr;
}

} // namespace

// Grabs images of the extensions card and of an open popup once for each theme, saves them as
// artifacts and checks that each one has enough colours to be more than blank.
class TestExtensionScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cardAndPopup_data();
    void cardAndPopup();

private:
    TestHttpServer proxy;
    QTemporaryDir temp;
};

// Runs once, so the reader extension written here serves both theme rows.
void TestExtensionScreens::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    // The page the test extension's content script and style sheet change.
    proxy.route("site.test", "/",
                "<!doctype html><title>Site</title><body style='font:20px sans-serif;padding:40px'>"
                "<h1 id='target'>Not changed by the extension</h1>"
                "<p id='ad' style='background:#e33;color:#fff;padding:20px'>An advert the extension hides</p>"
                "<p>The rest of the page.</p></body>");
    QVERIFY(temp.isValid());
    // A second extension with a long description and a part that cannot run here.
    const QString dir = temp.filePath(QStringLiteral("reader"));
    QVERIFY(QDir().mkpath(dir));
    QFile manifest(dir + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    // Only the manifest is written; no worker.js file is placed beside it.
    manifest.write(R"({"manifest_version": 3, "name": "Reader <Mode> & Notes", "version": "2.0",
        "description": "Shows articles without clutter, keeps short notes beside them and remembers where you stopped reading on every site you visit, even across restarts of the browser.",
        "background": {"service_worker": "worker.js"}})");
}

void TestExtensionScreens::cardAndPopup_data()
{
    QTest::addColumn<QString>("theme");
    // The row values are theme names stored in the settings; the row name goes into the image file
    // names.
    QTest::newRow("dark") << "vesk";
    QTest::newRow("light") << "light";
}

void TestExtensionScreens::cardAndPopup()
{
    QFETCH(QString, theme);
    // No init() slot exists, so each row resets the saved data and the profile storage itself,
    // before the window is built.
    VaultFixture::resetData();
    QDir(BrowserProfile::storagePath()).removeRecursively();
    VaultFixture::saveSettings([&](VeskSettings& s) {
        s.theme = theme;
        s.extensionsOn = true;
    });
    I18n::setLanguage(QStringLiteral("en"));
    auto w = std::make_unique<MainWindow>(false, false);
    w->resize(1280, 860);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The first tab must finish loading before the settings tab opens.
    QVERIFY(WebTest::waitForLoad(w->currentView()));

    SettingsPage* page = settingsPage(*w);
    QVERIFY(page);
    // One extension from the source tree and the reader extension written in initTestCase.
    const QStringList folders{TestEnv::sourceDir() + QStringLiteral("/tests/browser/data/testext"),
                              temp.filePath(QStringLiteral("reader"))};
    for (const QString& folder : folders) {
        QSignalSpy finished(&w->browserProfile(), &BrowserProfile::extensionInstallFinished);
        Q_EMIT page->extensionInstallRequested(folder);
        QVERIFY(finished.wait(15000));
        // The third signal argument holds an error text; it must be empty, and on a failure it is
        // printed.
        QVERIFY2(finished.first().at(2).toString().isEmpty(), qPrintable(finished.first().at(2).toString()));
    }
    QTest::qWait(900); // the list is rebuilt and the cards fade in

    QFrame* card = extensionsCard(page);
    QVERIFY(card);
    auto* scroll = qobject_cast<QScrollArea*>(w->tabWidget()->currentWidget());
    QVERIFY(scroll);
    // Scrolls the card into view with 24 px to spare above and below, then waits for the scroll to
    // be drawn.
    scroll->ensureWidgetVisible(card, 0, 24);
    QTest::qWait(200);
    const QImage cardImage = card->grab().toImage();
    QVERIFY(cardImage.save(TestEnv::artifactsDir() + QStringLiteral("/extensions-card-%1.png").arg(theme)));
    QVERIFY(distinctColours(cardImage) > 8);

    // The popup of the test extension, over a page, under the toolbar button.
    const QList<ExtensionInfo> active = w->browserProfile().activeExtensions();
    QUrl popupUrl;
    // Takes the last active extension that has an action page.
    for (const ExtensionInfo& info : active)
        if (!info.actionPopupUrl().isEmpty()) popupUrl = info.actionPopupUrl();
    QVERIFY(popupUrl.isValid());
    // Behind it, a page the extension has changed: its greeting in place of
    // the heading, and the advert hidden by its style sheet.
    w->tabWidget()->setCurrentIndex(0);
    w->currentView()->load(QUrl(QStringLiteral("http://site.test/")));
    QVERIFY(WebTest::waitForLoad(w->currentView()));
    QTRY_COMPARE(
        WebTest::runJs(w->currentView()->page(), QStringLiteral("document.getElementById('target').textContent"))
            .toString(),
        QStringLiteral("Hello page from $ext"));
    QCOMPARE(WebTest::runJs(w->currentView()->page(),
                            QStringLiteral("getComputedStyle(document.getElementById('ad')).display"))
                 .toString(),
             QStringLiteral("none"));
    w->openExtensionPopup(popupUrl);
    QWidget* popup = w->openPopup();
    QVERIFY(popup);
    auto* view = popup->findChild<QWebEngineView*>();
    QVERIFY(WebTest::waitForLoad(view));
    // The popup is grabbed only after its page title reads "done".
    QTRY_COMPARE(view->page()->title(), QStringLiteral("done"));
    QTest::qWait(500);
    // grabWindow(0) grabs the whole screen, so the popup, a window of its own, shows together with
    // the page behind it.
    const QImage screen = w->screen()->grabWindow(0).toImage();
    QVERIFY(screen.save(TestEnv::artifactsDir() + QStringLiteral("/extension-popup-%1.png").arg(theme)));
    const QRect shown = popup->geometry();
    // Only the popup's rectangle of the screen image is checked for colours.
    QVERIFY(distinctColours(screen.copy(shown)) > 4);
    popup->close();
}

VESK_XVFB_WEBTEST_MAIN(TestExtensionScreens)

#include "test_extensionscreens.moc"
