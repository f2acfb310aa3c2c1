// The window's side of extensions: the toolbar button that shows while an
// extension is active, its menu, and the popup with an extension's action
// page, sized to the page within the screen.

#include "browser/browserprofile.h"
#include "browser/extensionmanager.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/settingspage.h"
#include "ui/switchbox.h"
#include "window/extensionpopup.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWebEngineView>

#include <memory>
#include <optional>

// Registers the optional screen size as a metatype, which QTest needs before a data column in
// popupSize_data can hold it.
Q_DECLARE_METATYPE(std::optional<QSize>)

namespace {

// Opens the settings tab and searches the current tab for the page, so it returns null if the
// current tab holds none; the loop in buttonFollowsActiveExtensions dereferences the result
// without a check.
SettingsPage* settingsPage(MainWindow& w)
{
    w.showSettings();
    return w.tabWidget()->currentWidget()->findChild<SettingsPage*>();
}

// Finds the toolbar button by its tooltip. A missing button counts as hidden, and isVisibleTo(&w)
// judges visibility relative to the window itself.
bool buttonShown(MainWindow& w)
{
    QPushButton* button = buttonWithTip(&w, I18n::tr("ext.button"));
    return button && button->isVisibleTo(&w);
}

} // namespace

// Drives a real MainWindow to check the extension toolbar button, its menu and the action-page
// popup, and checks the popup size rule on its own through a table of sizes.
class TestExtensionMenu : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void popupSize_data();
    void popupSize();
    void buttonFollowsActiveExtensions_data();
    void buttonFollowsActiveExtensions();
    void menuListsActiveExtensions();
    void popupShowsActionPageUnderButton();

private:
    // An unpacked extension below `temp`; popupBody empty means no action page.
    QString makeExtension(const QString& name, const QByteArray& popupBody = QByteArray());
    // Returns the id that the install signal reports, or an empty string if there is no settings
    // page or no result within 15 s.
    static QString install(MainWindow& w, const QString& folder);

    // Answers requests for site.test on the proxy port, including the page that a link in the
    // popup opens.
    TestHttpServer proxy;
    // Queue of replies for modal dialogs; a dialog with no queued reply is recorded as unexpected.
    ModalAnswers answers;
    // Holds every extension folder for the whole test case and is never cleared between tests.
    QTemporaryDir temp;
    // Counts the folders made so far so that each extension gets its own folder: ext1, ext2 and so
    // on.
    int made = 0;
};

// Runs once for all tests: starts the proxy and checks that the temporary folder was created.
void TestExtensionMenu::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    proxy.route("site.test", "/from-popup", "<html><body>opened from a popup</body></html>");
    QVERIFY(temp.isValid());
}

// Runs before each test and each data row. The profile storage is removed so that extensions
// installed by an earlier row are gone, and extensions are switched on in the saved settings so
// that the next window starts with them on.
void TestExtensionMenu::init()
{
    answers.clear();
    I18n::setLanguage(QStringLiteral("en"));
    VaultFixture::resetData();
    QDir(BrowserProfile::storagePath()).removeRecursively();
    VaultFixture::saveSettings([](VeskSettings& s) { s.extensionsOn = true; });
}

// Writes a manifest_version 3 manifest with a name and version 1.0. Only a non-empty popupBody
// adds action.default_popup and writes popup.html, so an empty body gives an extension with no
// action page. It returns an empty string if a file cannot be opened.
QString TestExtensionMenu::makeExtension(const QString& name, const QByteArray& popupBody)
{
    // The counter is raised before use, so the first folder is ext1.
    const QString dir = temp.filePath(QStringLiteral("ext%1").arg(++made));
    QDir().mkpath(dir);
    QJsonObject manifest{{QStringLiteral("manifest_version"), 3},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("version"), QStringLiteral("1.0")}};
    if (!popupBody.isEmpty()) {
        manifest.insert(QStringLiteral("action"),
                        QJsonObject{{QStringLiteral("default_popup"), QStringLiteral("popup.html")}});
        QFile page(dir + QStringLiteral("/popup.html"));
        if (!page.open(QIODevice::WriteOnly)) return QString();
        page.write(popupBody);
    }
    QFile file(dir + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::WriteOnly)) return QString();
    file.write(QJsonDocument(manifest).toJson());
    return dir;
}

// Installs through the settings page, which switches the extension on and
// has the window save and apply that.
QString TestExtensionMenu::install(MainWindow& w, const QString& folder)
{
    // The spy is made before the request is emitted so that an install that finishes during the
    // emit is not missed.
    QSignalSpy finished(&w.browserProfile(), &BrowserProfile::extensionInstallFinished);
    SettingsPage* page = settingsPage(w);
    if (!page) return QString();
    Q_EMIT page->extensionInstallRequested(folder);
    if (!finished.wait(15000)) return QString();
    // Lets the window's handlers that run after the signal finish before the caller looks at the
    // button or the settings.
    QTest::qWait(20);
    // The first argument of the first emission is the extension id; callers treat an empty one as
    // a failure.
    return finished.first().at(0).toString();
}

// Read together, the rows give the rule. The size is the content with fractions dropped plus 2 px
// for the frame, held between 240×120 and 800×600 and also capped at the available screen less 24
// px. For example, 300.9×200.9 becomes 300+2 by 200+2 = 302×202. A screen of 524×424 caps at
// 500×400. With a 250×130 screen the cap of 226×106 falls below the least size, and the least size
// wins, giving 240×120 whatever the content.
void TestExtensionMenu::popupSize_data()
{
    QTest::addColumn<QSizeF>("content");
    QTest::addColumn<std::optional<QSize>>("available");
    QTest::addColumn<QSize>("expected");
    const std::optional<QSize> full = QSize(1920, 1080);
    const std::optional<QSize> none;
    QTest::newRow("wide and flat on a large screen") << QSizeF(1000, 50) << full << QSize(800, 120);
    QTest::newRow("fits as it is, fractions cut") << QSizeF(300.9, 200.9) << full << QSize(302, 202);
    QTest::newRow("huge is capped") << QSizeF(5000, 5000) << full << QSize(800, 600);
    QTest::newRow("tiny is raised") << QSizeF(0, 0) << full << QSize(240, 120);
    QTest::newRow("screen too small for the least")
        << QSizeF(1000, 50) << std::optional<QSize>(QSize(250, 130)) << QSize(240, 120);
    QTest::newRow("same on that screen whatever the content")
        << QSizeF(10, 10) << std::optional<QSize>(QSize(250, 130)) << QSize(240, 120);
    QTest::newRow("screen caps below the limits")
        << QSizeF(700, 700) << std::optional<QSize>(QSize(524, 424)) << QSize(500, 400);
    QTest::newRow("no screen: held within the limits") << QSizeF(1000, 50) << none << QSize(800, 120);
    QTest::newRow("no screen, small") << QSizeF(300, 300) << none << QSize(302, 302);
}

// sizeFor is called statically, so this runs without a window or a screen.
void TestExtensionMenu::popupSize()
{
    QFETCH(QSizeF, content);
    QFETCH(std::optional<QSize>, available);
    QFETCH(QSize, expected);
    QCOMPARE(ExtensionPopup::sizeFor(content, available), expected);
}

void TestExtensionMenu::buttonFollowsActiveExtensions_data()
{
    QTest::addColumn<bool>("anon");
    QTest::newRow("normal window") << false;
    QTest::newRow("anonymous window") << true;
}

void TestExtensionMenu::buttonFollowsActiveExtensions()
{
    QFETCH(bool, anon);
    // The first argument selects an anonymous window.
    MainWindow w(anon, false);
    w.show();
    // With nothing installed yet, the button is hidden in both kinds of window.
    QVERIFY(!buttonShown(w));
    if (anon) {
        // Nothing to install into and no menu to show.
        QVERIFY(!w.browserProfile().supportsExtensions());
        QVERIFY(!w.extensionMenu());
        // Asking an anonymous window for a popup must leave it with none open.
        w.openExtensionPopup(QUrl(QStringLiteral("about:blank")));
        QVERIFY(!w.openPopup());
        return;
    }
    // An extension without an action page still makes the button appear.
    QVERIFY(!install(w, makeExtension(QStringLiteral("Plain"))).isEmpty());
    QVERIFY(buttonShown(w));

    // Switching extensions off hides the button and closes an open popup,
    // though the extension stays installed and enabled.
    w.openExtensionPopup(QUrl(QStringLiteral("about:blank")));
    // The QPointer turns null when the popup is destroyed, so the QTRY check further down can
    // notice it closing.
    QPointer<QWidget> popup = w.openPopup();
    QVERIFY(popup);
    SwitchBox* on = nullptr;
    // Finds the settings page's master switch for extensions by its accessible name.
    for (SwitchBox* box : settingsPage(w)->findChildren<SwitchBox*>())
        if (box->accessibleName() == I18n::tr("settings.extensions")) on = box;
    QVERIFY(on);
    // The reply is queued before the switch flips because the dialog it answers is modal. A
    // pending count of 0 later shows the dialog came and took the reply.
    answers.push(ModalAnswers::button(QMessageBox::No));
    on->setChecked(false);
    QTRY_VERIFY(!buttonShown(w));
    QTRY_VERIFY(!popup);
    QTRY_COMPARE(answers.pending(), 0);
    // Switching off leaves the extension installed and still listed as enabled in the window's
    // settings.
    QCOMPARE(w.browserProfile().userExtensions().size(), 1);
    QCOMPARE(w.currentSettings().enabledExtensions.size(), 1);
    QVERIFY(answers.unexpected().isEmpty());
}

void TestExtensionMenu::menuListsActiveExtensions()
{
    MainWindow w(false, false);
    w.show();
    QVERIFY(!install(w, makeExtension(QStringLiteral("Tom & Jerry"), "<p>hi</p>")).isEmpty());
    QVERIFY(!install(w, makeExtension(QStringLiteral("Silent"))).isEmpty());
    // The menu is handed to the test, which deletes it at the end.
    std::unique_ptr<QMenu> menu(w.extensionMenu());
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    // Two extension entries in the order they were installed here, then a separator and the manage
    // entry.
    QCOMPARE(actions.size(), 4);
    // "&" stays a character, not a mnemonic.
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Tom && Jerry"));
    QVERIFY(actions.at(0)->isEnabled());
    QCOMPARE(actions.at(1)->text(), I18n::tr("ext.nopopup").arg(QStringLiteral("Silent")));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Silent (no popup)"));
    // Silent has no action page, so its entry is disabled.
    QVERIFY(!actions.at(1)->isEnabled());
    QVERIFY(actions.at(2)->isSeparator());
    QCOMPARE(actions.at(3)->text(), I18n::tr("ext.manage"));

    // The manage entry switches to the settings tab, and the enabled entry opens the popup.
    actions.at(3)->trigger();
    QCOMPARE(w.tabWidget()->currentWidget()->objectName(), QStringLiteral("settingsPage"));
    actions.at(0)->trigger();
    QVERIFY(w.openPopup());
}

void TestExtensionMenu::popupShowsActionPageUnderButton()
{
    auto w = std::make_unique<MainWindow>(false, false);
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // With no body margin, the page content is exactly the 500×520 box, and the block link covers
    // its top 100 px.
    const QByteArray body = "<html><body style='margin:0'><div id=box style='width:500px;height:520px'>"
                            "<a href='http://site.test/from-popup' target=_blank "
                            "style='display:block;height:100px'>popup page</a></div></body></html>";
    QVERIFY(!install(*w, makeExtension(QStringLiteral("Sized"), body)).isEmpty());
    const QList<ExtensionInfo> active = w->browserProfile().activeExtensions();
    QCOMPARE(active.size(), 1);
    const QUrl url = active.first().actionPopupUrl();
    QVERIFY(url.isValid());

    w->openExtensionPopup(url);
    QPointer<QWidget> popup = w->openPopup();
    QVERIFY(popup);
    auto* view = popup->findChild<QWebEngineView*>();
    QVERIFY(view);
    QVERIFY(WebTest::waitForLoad(view));
    QCOMPARE(WebTest::runJs(view->page(), QStringLiteral("document.getElementById('box').textContent")).toString(),
             QStringLiteral("popup page"));
    // Sized to the content (plus the 1 px frame) and hung under the button.
    QTRY_COMPARE(popup->size(), QSize(502, 522));
    QPushButton* button = buttonWithTip(w.get(), I18n::tr("ext.button"));
    // The bottom-right corner of the button, moved 4 px down, in global coordinates.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height() + 4));
    // QRect::topRight() lies one pixel inside the right edge, so 1 is added to reach the popup's
    // real right edge.
    QCOMPARE(popup->geometry().topRight() + QPoint(1, 0), corner);

    // A second popup replaces the first.
    w->openExtensionPopup(url);
    // Checked without waiting: the old popup is already destroyed when openExtensionPopup returns.
    QVERIFY(!popup);
    popup = w->openPopup();
    QVERIFY(popup);
    view = popup->findChild<QWebEngineView*>();
    QVERIFY(WebTest::waitForLoad(view));

    // A link it opens goes to a new tab, and the popup goes away.
    const int tabs = w->tabWidget()->count();
    // (40, 40) lies inside the 100 px tall link at the top of the page.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(40, 40));
    QTRY_VERIFY(!popup);
    QCOMPARE(w->tabWidget()->count(), tabs + 1);
    QTRY_COMPARE(w->currentView()->url(), QUrl(QStringLiteral("http://site.test/from-popup")));

    // The page may close its popup; the window takes one still open with it.
    w->openExtensionPopup(url);
    popup = w->openPopup();
    view = popup->findChild<QWebEngineView*>();
    QVERIFY(WebTest::waitForLoad(view));
    // The trailing true gives runJs a value to return.
    WebTest::runJs(view->page(), QStringLiteral("window.close(); true"));
    QTRY_VERIFY(!popup);
    w->openExtensionPopup(url);
    popup = w->openPopup();
    QVERIFY(popup);
    w.reset();
    // Destroying the window destroys its open popup at once.
    QVERIFY(!popup);
}

VESK_WEBTEST_MAIN(TestExtensionMenu)

#include "test_extensionmenu.moc"
