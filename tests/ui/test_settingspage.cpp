// The settings page in a real window's settings tab: every switch saves at
// once, the sealed settings stay untouched while locked, the hints follow
// what waits for a restart, and the Tor and About cards ask only local
// stand-ins.

#include "storage/settingsstore.h"
#include "tor/torcontrol.h"
#include "tor/torintegrity.h"
#include "ui/i18n.h"
#include "ui/settingspage.h"
#include "ui/switchbox.h"
#include "ui/theme.h"
#include "ui/togglerow.h"
#include "veskversion.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/showntext.h"
#include "../support/testenv.h"
#include "../support/testhttpserver.h"
#include "../support/torfixture.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>

#include <functional>
#include <memory>

using TorFixture::EnvGuard;

namespace {

// Returns the first descendant of type T whose accessible name matches exactly, or null; because
// lookups pass translated text, they depend on the current language.
template <typename T> T* byName(QWidget* root, const QString& accessibleName)
{
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == accessibleName) return w;
    return nullptr;
}

SwitchBox* switchFor(QWidget* root, const char* key)
{
    // After a language change, a switch found this way must be looked up again under the new
    // texts.
    return byName<SwitchBox>(root, I18n::tr(key));
}

QPushButton* buttonFor(QWidget* root, const char* key)
{
    // Captions are matched in the form SettingsPage::buttonText produces from the translation, not
    // as the raw translated text.
    return buttonWithText(root, SettingsPage::buttonText(I18n::tr(key)));
}

bool shownOn(QWidget* w, QWidget* page)
{
    // isVisibleTo checks visibility relative to the page, so the result does not depend on whether
    // the window is on screen; a null widget counts as not shown.
    return w && w->isVisibleTo(page);
}

// What a fresh read of the settings file holds (the window's store shares its cache).
VeskSettings stored()
{
    return SettingsStore().load();
}

QString settingsFile()
{
    // The file name is read from a fresh store, so deleting or checking this path affects what the
    // next load reads.
    return SettingsStore().fileName();
}

// Settings that the vault keeps sealed: a settings.bin no key opens yet.
void sealSensitiveSettings()
{
    // Creates the folder first so that the write below cannot fail on a missing path after
    // resetData.
    QDir().mkpath(QFileInfo(SettingsStore().sealedPath()).path());
    QFile sealed(SettingsStore().sealedPath());
    QVERIFY(sealed.open(QIODevice::WriteOnly));
    // Any bytes at the sealed path are enough for the window to start with sensitive settings
    // locked, as lockedSensitiveSettingsAreNeverSaved checks.
    sealed.write("VESS-not-yet-readable");
}

} // namespace

class TestSettingsPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void settingsButtonOpensOneTab();
    void pickersShowStoredChoice_data();
    void pickersShowStoredChoice();
    void languageChangeRebuildsTabLast();
    void themeChangeAppliesAndHintsRestart();
    void buildingThePageWritesNothing();
    void everySwitchSavesAtOnce();
    void keepLoginsForcesCookieClearingOff();
    void filterOffDisablesFilterBlock();
    void customSearchField_data();
    void customSearchField();
    void searchFallbackHintFollowsTemplate();
    void rowClickTogglesUnlessDisabled();
    void switchKnobFollowsState();
    void downloadFolderDialog();
    void lowRamHint_data();
    void lowRamHint();
    void lockedSensitiveSettingsAreNeverSaved();
    void blockListTypingSavesCoalesced();
    void unlockAndLockRebuildTheTabInPlace();
    void pageButtonsReachTheWindow_data();
    void pageButtonsReachTheWindow();
    void failedSealedSaveShowsAndKeepsTheEdit();
    void autoLockMinutesBox();
    void anonymousWindowOffersNoUnlock();
    void updateCheck_data();
    void updateCheck();
    void failedUpdateCheckThenSuccessRestoresHintStyle();
    void updateLinkOpensTab();
    void onionizeWindowChecksThroughTor();
    void torLookup_data();
    void torLookup();
    void integrityChip_data();
    void integrityChip();
    void torCardChecksTheFolderOncePerChange();
    void updateScript_data();
    void updateScript();
    void updateScriptOutlivesPageRebuilds();
    void screenshots_data();
    void screenshots();

private:
    std::unique_ptr<MainWindow> openSettings(bool anon = false, bool tor = false);
    SettingsPage* page(MainWindow& w) const;

    // Bound to the port WebTest::proxyPort reports in initTestCase and kept alive for the whole
    // run.
    TestHttpServer proxy;
    // Answers the Tor download and release lookups that initTestCase points the page at; tests
    // route each path and read its request log.
    TestHttpServer services;
    // Queue of scripted replies to modal dialogs; it records each dialog it sees, and cleanup
    // fails any test that left an unexpected entry.
    ModalAnswers answers;
};

void TestSettingsPage::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    QVERIFY(services.listen());
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(services.port());
    // Both lookup URLs point at the local server before any page is built, so the update and Tor
    // checks never leave the machine and each test scripts the replies.
    SettingsPage::setServiceUrlsForTests(QUrl(root + "/download/tor/"),
                                         QUrl(root + "/repos/vesk-browser/vesk-browser/releases/latest"));
    // A 10 ms retry delay keeps Tor probe retries from slowing the tests.
    MainWindow::setTorProbeRetryDelay(10);
}

void TestSettingsPage::init()
{
    // Every test starts with no queued answers, an empty request log, English, the default theme
    // and freshly saved settings, because many tests change language, theme or stored values.
    answers.clear();
    services.clearLog();
    I18n::setLanguage(QStringLiteral("en"));
    Theme::setCurrent(QStringLiteral("vesk"));
    VaultFixture::resetData();
    VaultFixture::saveSettings();
}

void TestSettingsPage::cleanup()
{
    QVERIFY2(answers.unexpected().isEmpty(), qPrintable(answers.unexpected().join(QLatin1Char('\n'))));
}

std::unique_ptr<MainWindow> TestSettingsPage::openSettings(bool anon, bool tor)
{
    // The two flags pass straight to the MainWindow constructor; the caller owns the window, so
    // releasing the pointer closes it.
    auto w = std::make_unique<MainWindow>(anon, tor);
    w->resize(1100, 800);
    w->show();
    w->showSettings();
    return w;
}

SettingsPage* TestSettingsPage::page(MainWindow& w) const
{
    // The settings tab holds a widget named settingsPage with the SettingsPage beneath it; callers
    // therefore reach the tab's own widget through parentWidget() twice.
    for (int i = 0; i < w.tabWidget()->count(); ++i)
        if (w.tabWidget()->widget(i)->objectName() == QLatin1String("settingsPage"))
            return w.tabWidget()->widget(i)->findChild<SettingsPage*>();
    return nullptr;
}

void TestSettingsPage::settingsButtonOpensOneTab()
{
    MainWindow w(false, false);
    w.show();
    QPushButton* button = buttonWithTip(&w, QStringLiteral("Settings"));
    QVERIFY(button);
    QVERIFY(button->isVisible());

    // A second click must reuse the tab: the window ends with its first tab plus a single settings
    // tab.
    button->click();
    button->click();
    QCOMPARE(w.tabWidget()->count(), 2);
    QCOMPARE(w.tabWidget()->currentIndex(), 1);
    QCOMPARE(w.tabWidget()->currentWidget()->objectName(), QStringLiteral("settingsPage"));
    QCOMPARE(w.tabWidget()->tabText(1), QStringLiteral("Settings"));
    QVERIFY(!w.tabWidget()->tabIcon(1).isNull());
    auto* scroll = qobject_cast<QScrollArea*>(w.tabWidget()->currentWidget());
    QVERIFY(scroll && scroll->widgetResizable());
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(scroll->widget()->objectName(), QStringLiteral("settingsRoot"));

    // From another tab the button brings the one settings tab back.
    w.tabWidget()->setCurrentIndex(0);
    button->click();
    QCOMPARE(w.tabWidget()->count(), 2);
    QCOMPARE(w.tabWidget()->currentIndex(), 1);
}

void TestSettingsPage::pickersShowStoredChoice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("languageShown");
    QTest::addColumn<QString>("themeShown");
    // An unknown stored language shows as System, and the old theme name dark is shown under its
    // current display name.
    QTest::newRow("unknown language, old theme name") << "pt"
                                                      << "dark"
                                                      << "System"
                                                      << "Vesk Dark";
    QTest::newRow("german, light") << "de"
                                   << "light"
                                   << "Deutsch"
                                   << "Light";
    QTest::newRow("system, system") << "system"
                                    << "system"
                                    << "System"
                                    << "System";
}

void TestSettingsPage::pickersShowStoredChoice()
{
    QFETCH(QString, language);
    QFETCH(QString, theme);
    QFETCH(QString, languageShown);
    QFETCH(QString, themeShown);
    {
        // Written raw, as an older or edited settings file may hold them.
        SettingsStore raw;
        raw.setValue(QStringLiteral("language"), language);
        raw.setValue(QStringLiteral("theme"), theme);
        // sync writes the raw values to disk before the window is built and reads them.
        raw.sync();
    }
    auto w = openSettings();
    SettingsPage* p = page(*w);
    QCOMPARE(byName<QComboBox>(p, "Language")->currentText(), languageShown);
    QCOMPARE(byName<QComboBox>(p, "Theme")->currentText(), themeShown);
    QCOMPARE(byName<QComboBox>(p, "Language")->count(), 6);
}

void TestSettingsPage::languageChangeRebuildsTabLast()
{
    auto w = openSettings();
    // A new tab opened after settings places settings at index 1 of 3, so the test can see the
    // rebuilt tab move to the end.
    w->createTabView();
    w->showSettings();
    QPointer<SettingsPage> old = page(*w);
    QCOMPARE(w->tabWidget()->indexOf(old->parentWidget()->parentWidget()), 1);

    auto* picker = byName<QComboBox>(old, "Language");
    // Choosing a language switches I18n and saves it at once, then rebuilds the settings tab as
    // the last, current tab, with a new page.
    picker->setCurrentIndex(picker->findData(QStringLiteral("de")));
    QCOMPARE(I18n::currentLang(), QStringLiteral("de"));
    QCOMPARE(stored().language, QStringLiteral("de"));
    const int last = w->tabWidget()->count() - 1;
    QCOMPARE(w->tabWidget()->currentIndex(), last);
    QCOMPARE(w->tabWidget()->tabText(last), QStringLiteral("Einstellungen"));
    QCOMPARE(w->tabWidget()->count(), 3);
    SettingsPage* fresh = page(*w);
    QVERIFY(fresh != old);
    QVERIFY(labelWithText(fresh, QStringLiteral("Einstellungen")));
    // The old page is deleted later, not during the change, so the QPointer is polled until it
    // clears.
    QTRY_VERIFY(!old);
}

void TestSettingsPage::themeChangeAppliesAndHintsRestart()
{
    auto w = openSettings();
    const QString restart = I18n::tr("theme.restart");
    QVERIFY(!labelWithText(page(*w), restart));
    auto* picker = byName<QComboBox>(page(*w), "Theme");
    // The theme applies at once and is stored, while the restart hint appears on the rebuilt page.
    picker->setCurrentIndex(picker->findData(QStringLiteral("light")));
    QCOMPARE(Theme::current(), QStringLiteral("light"));
    QCOMPARE(stored().theme, QStringLiteral("light"));
    // Pages already open keep the look the engine started with.
    QVERIFY(labelWithText(page(*w), restart));
    QCOMPARE(byName<QComboBox>(page(*w), "Theme")->currentData().toString(), QStringLiteral("light"));
    Theme::setCurrent(QStringLiteral("vesk"));
}

void TestSettingsPage::buildingThePageWritesNothing()
{
    VaultFixture::saveSettings([](VeskSettings& s) {
        s.keepLogins = true; // the page must not "correct" this pair on its own
        s.clearCookiesOnExit = true;
        s.filterExtra = QStringLiteral("a.test");
        s.searchEngine = QStringLiteral("custom");
        s.searchTemplate = QStringLiteral("https://search.test/?q=%s");
    });
    MainWindow w(false, false);
    // The settings file is deleted after the window has loaded it; if building the page saved
    // anything, the file would reappear.
    QVERIFY(QFile::remove(settingsFile()));
    w.show();
    w.showSettings();
    // 300 ms is long enough for a coalesced save to have fired, as blockListTypingSavesCoalesced
    // shows.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(settingsFile()));

    switchFor(page(w), "https.only")->toggle();
    // A real change does recreate the file, so its earlier absence is not just saving failing.
    SettingsStore().sync();
    QVERIFY(QFile::exists(settingsFile()));
}

void TestSettingsPage::everySwitchSavesAtOnce()
{
    auto w = openSettings();
    using Field = bool VeskSettings::*;
    const std::pair<const char*, Field> rows[] = {{"clear.cookies", &VeskSettings::clearCookiesOnExit},
                                                  {"clear.cache", &VeskSettings::clearCacheOnExit},
                                                  {"block.popups", &VeskSettings::blockPopups},
                                                  {"https.only", &VeskSettings::httpsOnly},
                                                  {"vesk.filter", &VeskSettings::veskFilter},
                                                  {"filter.ubol", &VeskSettings::ubolLists},
                                                  {"settings.passwords", &VeskSettings::savePasswords},
                                                  {"autofill", &VeskSettings::autofillLogins},
                                                  {"settings.bookmarks", &VeskSettings::bookmarksEnabled},
                                                  {"show.bookmarks", &VeskSettings::showBookmarksOnHome},
                                                  {"lock.bookmarks", &VeskSettings::lockBookmarks},
                                                  {"low.ram", &VeskSettings::lowRamMode},
                                                  {"settings.extensions", &VeskSettings::extensionsOn},
                                                  {"autolock.sleep", &VeskSettings::lockOnSleep}};
    for (const auto& [key, field] : rows) {
        SwitchBox* box = switchFor(page(*w), key);
        QVERIFY2(box, key);
        // Each switch is flipped from whatever is stored, so the loop does not depend on the
        // defaults.
        const bool before = stored().*field;
        QCOMPARE(box->isChecked(), before);
        box->setChecked(!before);
        // Checked immediately after setChecked with no wait, so switch changes must be saved
        // synchronously.
        QVERIFY2(stored().*field == !before, key);
        QVERIFY2(w->currentSettings().*field == !before, key);
    }
    // The bookmark buttons follow their switch at once.
    QVERIFY(stored().bookmarksEnabled);
    QToolBar* toolbar = w->findChild<QToolBar*>();
    bool starShown = false;
    // Finds the bookmark star among toolbar buttons by its tooltip; its action must be visible now
    // that bookmarks are on.
    for (QAction* a : toolbar->actions())
        if (auto* b = qobject_cast<QPushButton*>(toolbar->widgetForAction(a)))
            starShown = starShown || (b->toolTip() == QLatin1String("Bookmark this page") && a->isVisible());
    QVERIFY(starShown);
}

void TestSettingsPage::keepLoginsForcesCookieClearingOff()
{
    auto w = openSettings();
    SettingsPage* p = page(*w);
    SwitchBox* cookies = switchFor(p, "clear.cookies");
    SwitchBox* keep = switchFor(p, "keep.logins");
    QLabel* restart = labelWithText(p, I18n::tr("keep.logins.restart"));
    // The fixture starts with cookie clearing on and the restart hint hidden.
    QVERIFY(cookies->isChecked());
    QVERIFY(!shownOn(restart, p));

    keep->setChecked(true);
    // The cookie switch still reads checked while the stored value is off: keeping logins
    // overrides clearCookiesOnExit in storage without moving the switch.
    QVERIFY(cookies->isChecked());
    QVERIFY(stored().keepLogins);
    QVERIFY(!stored().clearCookiesOnExit);
    // This window's profile is in memory; the disk profile comes with the next start.
    QVERIFY(shownOn(restart, p));

    keep->setChecked(false);
    // Turning keepLogins off stores the cookie switch's own state again, which stayed checked.
    QVERIFY(stored().clearCookiesOnExit);
    QVERIFY(!shownOn(restart, p));
}

void TestSettingsPage::filterOffDisablesFilterBlock()
{
    VaultFixture::saveSettings([](VeskSettings& s) {
        s.filterExtra = QStringLiteral("tracker.test");
        s.filterAllow = QStringLiteral("cdn.test");
    });
    auto w = openSettings();
    SettingsPage* p = page(*w);
    SwitchBox* ubol = switchFor(p, "filter.ubol");
    auto* extra = byName<QPlainTextEdit>(p, I18n::tr("filter.extra"));
    auto* allow = byName<QPlainTextEdit>(p, I18n::tr("filter.allow"));
    QVERIFY(ubol->isEnabled() && extra->isEnabled() && allow->isEnabled());
    // The extra list's placeholder shows an example host, not its stored text.
    QCOMPARE(extra->placeholderText(), QStringLiteral("tracker.example.com"));

    switchFor(p, "vesk.filter")->setChecked(false);
    QVERIFY(!ubol->isEnabled() && !extra->isEnabled() && !allow->isEnabled());
    // The dependent controls are disabled but keep their values, both on screen and in storage.
    QVERIFY(ubol->isChecked());
    QCOMPARE(extra->toPlainText(), QStringLiteral("tracker.test"));
    QCOMPARE(stored().filterAllow, QStringLiteral("cdn.test"));
    QVERIFY(stored().ubolLists);
    QVERIFY(!stored().veskFilter);

    switchFor(p, "vesk.filter")->setChecked(true);
    QVERIFY(extra->isEnabled());
    // What is typed into a list is saved (coalesced while typing).
    extra->moveCursor(QTextCursor::End);
    QTest::keyClick(extra, Qt::Key_Return);
    QTest::keyClicks(extra, "ads.test");
    // The list is saved after a short delay, not per keystroke, so the stored text is polled.
    QTRY_COMPARE(stored().filterExtra, QStringLiteral("tracker.test\nads.test"));
}

void TestSettingsPage::customSearchField_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<bool>("fieldExists");
    QTest::addColumn<bool>("fieldShown");
    const QString own = QStringLiteral("https://search.test/find?q=%s");
    // The custom entry and its field exist only when a custom template is stored: the picker then
    // has 3 entries, otherwise 2. A stored template equal to Startpage's own does not count as
    // custom.
    QTest::newRow("duckduckgo") << "ddg" << QString() << false << false;
    QTest::newRow("startpage") << "startpage"
                               << "https://www.startpage.com/do/search?q=%s" << false << false;
    QTest::newRow("custom engine") << "custom" << own << true << true;
    QTest::newRow("custom template, startpage picked") << "startpage" << own << true << false;
}

void TestSettingsPage::customSearchField()
{
    QFETCH(QString, engine);
    QFETCH(QString, templ);
    QFETCH(bool, fieldExists);
    QFETCH(bool, fieldShown);
    VaultFixture::saveSettings([&](VeskSettings& s) {
        s.searchEngine = engine;
        // An empty templ keeps whatever template the fixture saved.
        if (!templ.isEmpty()) s.searchTemplate = templ;
    });
    auto w = openSettings();
    SettingsPage* p = page(*w);
    auto* picker = byName<QComboBox>(p, I18n::tr("search.engine"));
    auto* field = byName<QLineEdit>(p, I18n::tr("search.url"));
    QCOMPARE(picker->currentData().toString(), engine);
    QCOMPARE(picker->count(), fieldExists ? 3 : 2);
    QCOMPARE(field != nullptr, fieldExists);
    if (!fieldExists) return;
    QCOMPARE(shownOn(field, p), fieldShown);
    QCOMPARE(field->text(), templ);

    // Another engine hides the field but keeps its text.
    picker->setCurrentIndex(picker->findData(QStringLiteral("ddg")));
    QVERIFY(!shownOn(field, p));
    QCOMPARE(field->text(), templ);
    QCOMPARE(stored().searchEngine, QStringLiteral("ddg"));
    // Switching away keeps the custom template stored, so switching back to custom restores it in
    // the window.
    QCOMPARE(stored().searchTemplate, templ);

    picker->setCurrentIndex(picker->findData(QStringLiteral("custom")));
    QVERIFY(shownOn(field, p));
    QCOMPARE(w->searchTemplate(), templ);
}

void TestSettingsPage::searchFallbackHintFollowsTemplate()
{
    VaultFixture::saveSettings([](VeskSettings& s) {
        s.searchEngine = QStringLiteral("custom");
        // A template that is not an address makes the page show the fallback hint from the start.
        s.searchTemplate = QStringLiteral("not an address");
    });
    auto w = openSettings();
    SettingsPage* p = page(*w);
    QLabel* fallback = labelWithText(p, I18n::tr("search.fallback"));
    auto* field = byName<QLineEdit>(p, I18n::tr("search.url"));
    QVERIFY(shownOn(fallback, p));

    field->selectAll();
    // The hint follows the text while typing, before any save; the spaces around the address test
    // the trimming below.
    QTest::keyClicks(field, "  https://search.test/?q=%s ");
    QVERIFY(!shownOn(fallback, p));
    // Saved when editing ends, trimmed.
    QCOMPARE(stored().searchTemplate, QStringLiteral("not an address"));
    // Emits editingFinished directly, as the field does on Return or losing focus, which triggers
    // the save.
    QMetaObject::invokeMethod(field, "editingFinished");
    QCOMPARE(stored().searchTemplate, QStringLiteral("https://search.test/?q=%s"));
    QCOMPARE(w->searchTemplate(), QStringLiteral("https://search.test/?q=%s"));

    field->clear();
    // An empty field brings the hint back.
    QVERIFY(shownOn(fallback, p));
}

void TestSettingsPage::rowClickTogglesUnlessDisabled()
{
    // Passwords off disables the passwords card that the second half of this test clicks.
    VaultFixture::saveSettings([](VeskSettings& s) { s.savePasswords = false; });
    auto w = openSettings();
    SettingsPage* p = page(*w);
    SwitchBox* popups = switchFor(p, "block.popups");
    auto* row = qobject_cast<ToggleRow*>(popups->parentWidget());
    QVERIFY(row);
    QVERIFY(popups->isChecked());

    // On the title text, and on the empty space between text and switch.
    QTest::mouseClick(row->titleLabel(), Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(!popups->isChecked());
    QVERIFY(!stored().blockPopups);
    // Clicks 6 px left of the switch at mid-height, in the gap between the title and the switch.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(popups->x() - 6, row->height() / 2));
    QVERIFY(popups->isChecked());
    // A right click on the row does not toggle.
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(4, 4));
    QVERIFY(popups->isChecked());
    QTest::mouseClick(popups, Qt::LeftButton);
    QVERIFY(!popups->isChecked());

    // The passwords card is off: its rows do not react.
    SwitchBox* autofill = switchFor(p, "autofill");
    QVERIFY(autofill->isChecked());
    QVERIFY(!autofill->isEnabled());
    // A click on a disabled row's title changes neither the switch nor the stored value.
    QTest::mouseClick(qobject_cast<ToggleRow*>(autofill->parentWidget())->titleLabel(), Qt::LeftButton, {},
                      QPoint(4, 4));
    QVERIFY(autofill->isChecked());
    QVERIFY(stored().autofillLogins);
}

void TestSettingsPage::switchKnobFollowsState()
{
    SwitchBox box;
    // On a 38×22 switch the samples lie on the middle row y=11, near x=9–11 on the left and
    // x=27–29 on the right.
    QCOMPARE(box.sizeHint(), QSize(38, 22));
    box.setChecked(true);
    // The 300 ms waits let the knob's movement finish before each grab.
    QTest::qWait(300);
    QImage image = box.grab().toImage();
    // The knob (dark on the accent) sits right, the track shows the accent left of it.
    QCOMPARE(QColor(image.pixel(27, 11)).name(), QStringLiteral("#141414"));
    QCOMPARE(QColor(image.pixel(9, 11)).name(), QStringLiteral("#e6c07b"));

    box.setChecked(false);
    QTest::qWait(300);
    image = box.grab().toImage();
    QCOMPARE(QColor(image.pixel(11, 11)).name(), QStringLiteral("#9a9a9a"));
    QCOMPARE(QColor(image.pixel(29, 11)).name(), QStringLiteral("#262626"));

    box.setEnabled(false);
    image = box.grab().toImage();
    // No wait after disabling: the disabled colour must appear in the very next grab.
    QCOMPARE(QColor(image.pixel(11, 11)).name(), QStringLiteral("#444444"));
}

void TestSettingsPage::downloadFolderDialog()
{
    auto w = openSettings();
    SettingsPage* p = page(*w);
    const QString before = stored().downloadDir;
    QVERIFY(!before.isEmpty());
    QLabel* shown = labelWithText(p, before);
    QVERIFY(shown);
    QPushButton* choose = buttonFor(p, "choose.folder");
    QVERIFY(choose->isEnabled());

    // Cancelling the folder dialog keeps the old folder in storage, in the window and on the
    // label; the recorded dialog text starts with "Downloads".
    answers.push(ModalAnswers::cancel());
    choose->click();
    QCOMPARE(answers.seen().size(), 1);
    QVERIFY(answers.seen().first().startsWith(QLatin1String("Downloads")));
    QCOMPARE(stored().downloadDir, before);
    QCOMPARE(w->currentSettings().downloadDir, before);
    QCOMPARE(shown->text(), before);

    QTemporaryDir target;
    // The next dialog is answered with a temporary folder, which must then appear in all three
    // places.
    answers.push(ModalAnswers::file(target.path()));
    choose->click();
    QCOMPARE(w->currentSettings().downloadDir, target.path());
    QCOMPARE(stored().downloadDir, target.path());
    QCOMPARE(shown->text(), target.path());
}

void TestSettingsPage::lowRamHint_data()
{
    QTest::addColumn<bool>("lowEndRunning");
    QTest::addColumn<bool>("lowRam");
    QTest::addColumn<bool>("hintAtStart");
    // The hint shows when the stored switch differs from how this process runs: e.g. running
    // low-end with the switch off means a restart is due.
    QTest::newRow("running low-end, on") << true << true << false;
    QTest::newRow("running low-end, off") << true << false << true;
    QTest::newRow("running normally, off") << false << false << false;
    QTest::newRow("running normally, on") << false << true << true;
}

void TestSettingsPage::lowRamHint()
{
    QFETCH(bool, lowEndRunning);
    QFETCH(bool, lowRam);
    QFETCH(bool, hintAtStart);
    VaultFixture::saveSettings([&](VeskSettings& s) { s.lowRamMode = lowRam; });
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Adding these engine flags makes the window run as low-end; EnvGuard restores the variable
    // when the test ends.
    if (lowEndRunning) flags += " --process-per-site --enable-low-end-device-mode";
    const EnvGuard env("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    auto w = openSettings();
    SettingsPage* p = page(*w);
    QLabel* hint = labelWithText(p, I18n::tr("low.ram.restart"));
    QVERIFY(hint);
    QCOMPARE(shownOn(hint, p), hintAtStart);

    SwitchBox* box = switchFor(p, "low.ram");
    box->toggle();
    // Each toggle flips both the hint and the stored value.
    QCOMPARE(shownOn(hint, p), !hintAtStart);
    QCOMPARE(stored().lowRamMode, !lowRam);
    box->toggle();
    QCOMPARE(shownOn(hint, p), hintAtStart);
}

void TestSettingsPage::lockedSensitiveSettingsAreNeverSaved()
{
    sealSensitiveSettings();
    auto w = openSettings();
    SettingsPage* p = page(*w);
    QVERIFY(w->currentSettings().sensitiveLocked);
    auto* extra = byName<QPlainTextEdit>(p, I18n::tr("filter.extra"));
    auto* allow = byName<QPlainTextEdit>(p, I18n::tr("filter.allow"));
    // While the sensitive half is locked, its editors, the search picker and the folder button are
    // all disabled.
    QVERIFY(!extra->isEnabled() && !allow->isEnabled());
    QVERIFY(!byName<QComboBox>(p, I18n::tr("search.engine"))->isEnabled());
    QVERIFY(!buttonFor(p, "choose.folder")->isEnabled());
    QTest::keyClicks(extra, "typed.test");
    // Typed keys do not reach a disabled editor.
    QVERIFY(extra->toPlainText().isEmpty());
    // Whatever the editor holds, the placeholders stay as they are.
    extra->setPlainText(QStringLiteral("typed.test"));
    // setPlainText bypasses the disabled state, yet the window's filterExtra stays empty.
    QCOMPARE(w->currentSettings().filterExtra, QString());

    // A non-sensitive switch still saves while locked, and that save must not write any sensitive
    // key into the plain settings file.
    switchFor(p, "https.only")->setChecked(true);
    QVERIFY(stored().httpsOnly);
    SettingsStore plain;
    for (const QString& key : SettingsStore::sensitiveKeys())
        QVERIFY2(!plain.contains(key), qPrintable(key));
    QCOMPARE(w->currentSettings().filterExtra, QString());

    // The vault-lock card says why and offers the unlock.
    QVERIFY(labelWithText(p, I18n::tr("sensitive.locked")));
    QVERIFY(buttonFor(p, "sensitive.unlock"));
}

// Each save re-parses the lists and writes the settings: typing saves at most
// every 300 ms, leaving the field saves at once, and closing the window never
// loses the last keystroke.
void TestSettingsPage::blockListTypingSavesCoalesced()
{
    auto w = openSettings();
    SettingsPage* p = page(*w);
    auto* extra = byName<QPlainTextEdit>(p, I18n::tr("filter.extra"));
    QVERIFY(extra && extra->isEnabled());
    QSignalSpy saves(p, &SettingsPage::settingsSaved);
    // The window must be active for the focus changes below to deliver focus-out events, which
    // trigger the immediate save.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    extra->setFocus();
    QTest::keyClicks(extra, "ads.test");
    // Nothing is saved straight after typing; the one coalesced save comes later.
    QCOMPARE(saves.size(), 0);
    QTRY_COMPARE(saves.size(), 1);
    QCOMPARE(stored().filterExtra, QStringLiteral("ads.test"));
    // Waiting 400 ms, past the 300 ms interval, shows there is no further save.
    QTest::qWait(400);
    QCOMPARE(saves.size(), 1);

    // A steady typist still gets saves while typing.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(extra, Qt::Key_X);
        QTest::qWait(100);
    }
    QVERIFY2(saves.size() >= 2, "no save while typing");
    QTRY_COMPARE(stored().filterExtra, QStringLiteral("ads.testxxxxxxxx"));

    const int before = saves.size();
    QTest::keyClick(extra, Qt::Key_Y);
    // Moving focus to the other list saves the pending edit at once, adding exactly one save.
    byName<QPlainTextEdit>(p, I18n::tr("filter.allow"))->setFocus();
    QCOMPARE(saves.size(), before + 1);
    QCOMPARE(stored().filterExtra, QStringLiteral("ads.testxxxxxxxxy"));

    extra->setFocus();
    QTest::keyClick(extra, Qt::Key_Z);
    // Closing and destroying the window must save the last key typed just before.
    w->close();
    w.reset();
    QCOMPARE(stored().filterExtra, QStringLiteral("ads.testxxxxxxxxyz"));
}

void TestSettingsPage::unlockAndLockRebuildTheTabInPlace()
{
    sealSensitiveSettings();
    auto w = openSettings();
    w->createTabView(); // tabs: new tab, settings, new tab
    const int at = w->tabWidget()->indexOf(page(*w)->parentWidget()->parentWidget());
    QCOMPARE(at, 1);
    w->tabWidget()->setCurrentIndex(1);
    QPointer<SettingsPage> locked = page(*w);

    // Creating the vault opens the sealed half (the unreadable file is kept aside).
    answers.push(ModalAnswers::text(QStringLiteral("correct horse battery")));
    buttonFor(locked, "sensitive.unlock")->click();
    QVERIFY(!w->currentSettings().sensitiveLocked);
    SettingsPage* open = page(*w);
    QVERIFY(open != locked);
    QCOMPARE(w->tabWidget()->indexOf(open->parentWidget()->parentWidget()), at);
    QCOMPARE(w->tabWidget()->currentIndex(), at);
    QVERIFY(!labelWithText(open, I18n::tr("sensitive.locked")));
    QVERIFY(byName<QPlainTextEdit>(open, I18n::tr("filter.extra"))->isEnabled());

    // Locking from another tab rebuilds it in place and leaves that tab current.
    w->tabWidget()->setCurrentIndex(2);
    // Confirms the lock dialog; the rebuilt page takes the same index while tab 2 stays current,
    // and the tab count does not change.
    answers.push(ModalAnswers::ok());
    w->lockVault();
    QVERIFY(w->currentSettings().sensitiveLocked);
    SettingsPage* relocked = page(*w);
    QVERIFY(relocked != open);
    QCOMPARE(w->tabWidget()->indexOf(relocked->parentWidget()->parentWidget()), at);
    QCOMPARE(w->tabWidget()->currentIndex(), 2);
    QVERIFY(labelWithText(relocked, I18n::tr("sensitive.locked")));
    QCOMPARE(w->tabWidget()->count(), 3);
}

void TestSettingsPage::pageButtonsReachTheWindow_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("wipe now") << QByteArray("wipe.now");
    QTest::newRow("change master password") << QByteArray("change.vault");
}

// The page asks by signal; the dialogs that follow are the window's own.
void TestSettingsPage::pageButtonsReachTheWindow()
{
    QFETCH(QByteArray, key);
    {
        // First calls the window's methods directly and records which dialogs appear, cancelling
        // the first.
        auto w = openSettings();
        answers.push(ModalAnswers::cancel());
        if (key == "wipe.now")
            w->wipeNow();
        else
            w->changeMasterPassword();
    }
    const QStringList direct = answers.seen();
    QVERIFY(!direct.isEmpty());
    answers.clear();

    auto w = openSettings();
    answers.push(ModalAnswers::cancel());
    QPushButton* button = buttonFor(page(*w), key.constData());
    QVERIFY(button);
    button->click();
    // The page's button must lead to exactly the same dialog sequence.
    QCOMPARE(answers.seen(), direct);
}

void TestSettingsPage::failedSealedSaveShowsAndKeepsTheEdit()
{
    sealSensitiveSettings();
    auto w = openSettings();
    answers.push(ModalAnswers::text(QStringLiteral("correct horse battery")));
    buttonFor(page(*w), "sensitive.unlock")->click();
    QVERIFY(!w->currentSettings().sensitiveLocked);
    SettingsPage* p = page(*w);
    // Builds the expected message from the failure text with the link error text filled into its
    // placeholder.
    const QString failed = I18n::tr("settings.save.failed").arg(I18n::tr("store.error.link"));
    QVERIFY(!labelWithText(p, failed));

    // settings.bin replaced by a link: the sealed save is refused, says why,
    // and the edit stays in its field.
    const QString sealed = SettingsStore().sealedPath();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("settings.bin"));
    // The sealed file is moved away and a symbolic link is put in its place; the save must refuse
    // to write through the link, so the target keeps its bytes.
    QVERIFY(QFile::rename(sealed, target));
    QVERIFY(QFile::link(target, sealed));
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    const QByteArray before = targetFile.readAll();
    targetFile.close();
    auto* extra = byName<QPlainTextEdit>(p, I18n::tr("filter.extra"));
    extra->setPlainText(QStringLiteral("typed.test"));
    p->flushEdits(); // typing is saved in batches; take this edit's save now
    QLabel* saveError = labelWithText(p, failed);
    QVERIFY(shownOn(saveError, p));
    QCOMPARE(extra->toPlainText(), QStringLiteral("typed.test"));
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    QCOMPARE(targetFile.readAll(), before);

    // Without the link the next change is sealed again and the message goes.
    QVERIFY(QFile::remove(sealed));
    extra->setPlainText(QStringLiteral("typed.test\nmore.test"));
    p->flushEdits();
    QVERIFY(!shownOn(saveError, p));
    // Once the link is removed, the save writes a regular file again.
    QVERIFY(QFileInfo(sealed).isFile() && !QFileInfo(sealed).isSymLink());
}

void TestSettingsPage::autoLockMinutesBox()
{
    auto w = openSettings();
    auto* minutes = byName<QSpinBox>(page(*w), I18n::tr("autolock.idle"));
    QVERIFY(minutes);
    // The box starts at 15 and shows its value with the " min" suffix.
    QCOMPARE(minutes->value(), 15);
    QCOMPARE(minutes->text(), QStringLiteral("15 min"));
    minutes->stepDown();
    QCOMPARE(stored().autoLockMinutes, 14);
    minutes->setValue(0);
    // 0 is shown as Off and is also the minimum, so stepping down stays at 0.
    QCOMPARE(minutes->text(), QStringLiteral("Off"));
    QCOMPARE(stored().autoLockMinutes, 0);
    minutes->stepDown();
    QCOMPARE(minutes->value(), 0);
    // Values above the maximum are clamped to 720, and the clamped value is the one saved.
    minutes->setValue(5000);
    QCOMPARE(minutes->value(), 720);
    QCOMPARE(stored().autoLockMinutes, 720);
    QCOMPARE(w->currentSettings().autoLockMinutes, 720);
    // Nothing is sealed, so nothing waits for an unlock.
    QVERIFY(!buttonFor(page(*w), "sensitive.unlock"));
}

void TestSettingsPage::anonymousWindowOffersNoUnlock()
{
    sealSensitiveSettings();
    // Even with a sealed file present, an anonymous window shows no locked card and no unlock
    // button.
    auto w = openSettings(true);
    SettingsPage* p = page(*w);
    QVERIFY(!labelWithText(p, I18n::tr("sensitive.locked")));
    QVERIFY(!buttonFor(p, "sensitive.unlock"));
    // The anonymous profile never goes to disk, so no restart is ever due.
    switchFor(p, "keep.logins")->setChecked(true);
    QVERIFY(!shownOn(labelWithText(p, I18n::tr("keep.logins.restart")), p));
}

void TestSettingsPage::updateCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("error");
    const QString newest = QStringLiteral("You have the newest version.");
    const QString failed = QStringLiteral("Could not check for updates. Try again later.");
    const QString link = QStringLiteral(
        " <a href=\"https://github.com/vesk-browser/vesk-browser/releases/latest\" style=\"color:#e6c07b;\">"
        "Open the download page</a>");
    const QByteArray ours(VeskVersion::kVersion);
    // A tag with or without a lower-case v that equals the running version counts as newest; an
    // upper-case V1.3 is not parsed and also counts as newest.
    QTest::newRow("ours with v") << 200 << QByteArray(R"({"tag_name":"v)" + ours + R"("})") << newest << false;
    QTest::newRow("ours") << 200 << QByteArray(R"({"tag_name":")" + ours + R"("})") << newest << false;
    QTest::newRow("V1.3 stays unparsed") << 200 << QByteArray(R"({"tag_name":"V1.3"})") << newest << false;
    // These two rows expect 1.10.0 to count as newer and 1.1.9 not.
    QTest::newRow("v1.1.9") << 200 << QByteArray(R"({"tag_name":"v1.1.9"})") << newest << false;
    QTest::newRow("v1.10.0") << 200 << QByteArray(R"({"tag_name":"v1.10.0"})") << "Vesk 1.10.0 is available." + link
                             << false;
    // Markup in the tag is escaped before it goes into the rich-text label, so it shows as text.
    QTest::newRow("markup in the tag is escaped")
        << 200 << QByteArray(R"({"tag_name":"v2.0<img src=x onerror=alert(1)>"})")
        << "Vesk 2.0&lt;img src=x onerror=alert(1)&gt; is available." + link << false;
    // Any non-200 status, a missing or empty tag, a non-object body or non-JSON gives the failure
    // text, styled as an error.
    QTest::newRow("404") << 404 << QByteArray(R"({"tag_name":"v9.0.0","message":"Not Found"})") << failed << true;
    QTest::newRow("no tag_name") << 200 << QByteArray(R"({"name":"v9.0.0"})") << failed << true;
    QTest::newRow("empty tag_name") << 200 << QByteArray(R"({"tag_name":""})") << failed << true;
    QTest::newRow("not an object") << 200 << QByteArray(R"(["v9.0.0"])") << failed << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>rate limited</html>") << failed << true;
}

void TestSettingsPage::updateCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(bool, error);
    TestHttpServer::Response answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = body;
    services.route("127.0.0.1", "/repos/vesk-browser/vesk-browser/releases/latest", answer);

    auto w = openSettings();
    SettingsPage* p = page(*w);
    QPushButton* check = buttonFor(p, "update.check");
    QVERIFY(check && check->isEnabled());
    check->click();
    // The button stays disabled and the "checking" text shows until the reply arrives.
    QVERIFY(!check->isEnabled());
    QLabel* result = labelWithText(p, QStringLiteral("Checking for updates..."));
    QVERIFY(result && shownOn(result, p));
    QTRY_VERIFY(check->isEnabled());

    QCOMPARE(result->text(), expected);
    // The object name decides the style: rowError for failures, hint otherwise.
    QCOMPARE(result->objectName(), error ? QStringLiteral("rowError") : QStringLiteral("hint"));
    QVERIFY(shownOn(result, p));
    QCOMPARE(services.requests().size(), 1);
    const TestHttpServer::Request request = services.requests().first();
    // Exactly one request, with these Accept and User-Agent headers, is sent to the release path.
    QCOMPARE(request.headers.value("accept"), QByteArray("application/vnd.github+json"));
    QCOMPARE(request.headers.value("user-agent"), QByteArray(QByteArray("VeskBrowser/") + VeskVersion::kVersion));
    QCOMPARE(request.path, QByteArray("/repos/vesk-browser/vesk-browser/releases/latest"));
}

void TestSettingsPage::failedUpdateCheckThenSuccessRestoresHintStyle()
{
    TestHttpServer::Response missing;
    missing.status = 404;
    services.route("127.0.0.1", "/repos/vesk-browser/vesk-browser/releases/latest", missing);
    auto w = openSettings();
    SettingsPage* p = page(*w);
    QPushButton* check = buttonFor(p, "update.check");
    check->click();
    QTRY_VERIFY(check->isEnabled());
    QLabel* result = labelWithText(p, I18n::tr("update.error"));
    QVERIFY(result);
    // After a failure the label takes the error colour.
    QCOMPARE(result->palette().color(QPalette::WindowText).name(), QStringLiteral("#f2b8ab"));

    services.route("127.0.0.1", "/repos/vesk-browser/vesk-browser/releases/latest",
                   QByteArray(R"({"tag_name":"v)" + QByteArray(VeskVersion::kVersion) + R"("})"));
    check->click();
    QTRY_VERIFY(check->isEnabled());
    QCOMPARE(result->text(), I18n::tr("update.latest"));
    QCOMPARE(result->objectName(), QStringLiteral("hint"));
    // A later success must reset both the object name and the colour, not only the text.
    QCOMPARE(result->palette().color(QPalette::WindowText).name(), QStringLiteral("#8a8a8a"));
}

void TestSettingsPage::updateLinkOpensTab()
{
    services.route("127.0.0.1", "/repos/vesk-browser/vesk-browser/releases/latest",
                   QByteArray(R"({"tag_name":"v7.0.0"})"));
    auto w = openSettings();
    SettingsPage* p = page(*w);
    QPushButton* check = buttonFor(p, "update.check");
    check->click();
    QTRY_VERIFY(check->isEnabled());
    QLabel* result =
        labelWithText(p, QStringLiteral("Vesk 7.0.0 is available.") +
                             QStringLiteral(" <a href=\"https://github.com/vesk-browser/vesk-browser/releases/"
                                            "latest\" style=\"color:#e6c07b;\">Open the download page</a>"));
    QVERIFY(result);
    QCOMPARE(result->textFormat(), Qt::RichText);
    const int before = w->tabWidget()->count();
    // Emits linkActivated directly, as a click on the link would; one new tab with a view must
    // open.
    Q_EMIT result->linkActivated(QStringLiteral("https://github.com/vesk-browser/vesk-browser/releases/latest"));
    QCOMPARE(w->tabWidget()->count(), before + 1);
    QVERIFY(w->currentView());
}

void TestSettingsPage::onionizeWindowChecksThroughTor()
{
    auto w = openSettings(true, true);
    SettingsPage* p = page(*w);
    buttonFor(p, "update.check")->click();
    const auto managers = p->findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(managers.size(), 1);
    const QNetworkProxy proxyUsed = managers.first()->proxy();
    QCOMPARE(proxyUsed.type(), QNetworkProxy::Socks5Proxy);
    QCOMPARE(proxyUsed.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(proxyUsed.port(), quint16(9250));
    // Nothing listens there in the test: the check fails without reaching the stand-in.
    QTRY_VERIFY_WITH_TIMEOUT(buttonFor(p, "update.check")->isEnabled(), 20000);
    QVERIFY(labelWithText(p, I18n::tr("update.error")));
    QVERIFY(services.requests().isEmpty());

    // So does the Tor release lookup, though the stand-in would answer it
    // directly; the update script, whose downloads would not, is not offered.
    TestHttpServer::Response releases;
    // A body that would parse, so a failure can only come from the proxy path.
    releases.body = "tor-expert-bundle-linux-x86_64-14.0.4.tar.gz tor-expert-bundle-linux-aarch64-14.0.4.tar.gz";
    services.route("127.0.0.1", "/download/tor/", releases);
    buttonFor(p, "check.tor")->click();
    QTRY_VERIFY_WITH_TIMEOUT(labelWithText(p, I18n::tr("tor.latest.fail")), 20000);
    QVERIFY(services.requests().isEmpty());
    QPushButton* script = buttonFor(p, "update.tor");
    // In this window the update script button is disabled, with a tooltip saying why.
    QVERIFY(!script->isEnabled());
    QCOMPARE(script->toolTip(), I18n::tr("tor.update.onion"));

    // A normal window asks directly.
    auto normal = openSettings();
    QPushButton* check = buttonFor(page(*normal), "update.check");
    check->click();
    // A normal window's manager uses the default proxy and reaches the local server directly.
    const auto direct = page(*normal)->findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(!direct.isEmpty());
    QCOMPARE(direct.first()->proxy().type(), QNetworkProxy::DefaultProxy);
    QTRY_VERIFY(check->isEnabled());
    QCOMPARE(services.requests().size(), 1);
}

void TestSettingsPage::torLookup_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The expected version depends on the machine: arm64 takes the linux-aarch64 link (14.0.5),
    // others the first linux-x86_64 link (14.0.4), ahead of the later 13.5. The windows link,
    // listed first with 14.0.9, must be skipped.
    const bool arm = QSysInfo::currentCpuArchitecture() == QLatin1String("arm64");
    const QByteArray both = "<a href=\"/dist/torbrowser/14.0.4/tor-expert-bundle-windows-x86_64-14.0.9.tar.gz\">"
                            "<a href=\"/dist/torbrowser/14.0.4/tor-expert-bundle-linux-aarch64-14.0.5.tar.gz\">"
                            "<a href=\"/dist/torbrowser/14.0.4/tor-expert-bundle-linux-x86_64-14.0.4.tar.gz\">"
                            "<a href=\"/dist/torbrowser/14.0.4/tor-expert-bundle-linux-x86_64-13.5.tar.gz\">";
    QTest::newRow("this machine's bundle, first match")
        << 200 << both
        << QStringLiteral("Latest Tor expert bundle: %1")
               .arg(arm ? QStringLiteral("14.0.5") : QStringLiteral("14.0.4"));
    const QString fail = QStringLiteral("Could not read the latest version from www.torproject.org.");
    QTest::newRow("other systems only")
        << 200 << QByteArray("tor-expert-bundle-windows-x86_64-14.0.9.tar.gz tor-expert-bundle-macos-x86_64-1.tar.gz")
        << fail;
    QTest::newRow("404") << 404
                         << QByteArray("tor-expert-bundle-linux-x86_64-14.0.4.tar.gz "
                                       "tor-expert-bundle-linux-aarch64-14.0.4.tar.gz")
                         << fail;
    // Markup in place of a version does not parse and gives the failure text.
    QTest::newRow("markup is shown as text")
        << 200 << QByteArray("tor-expert-bundle-linux-x86_64-<b>1</b>.tar.gz") << fail;
}

void TestSettingsPage::torLookup()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    TestHttpServer::Response answer;
    answer.status = status;
    answer.body = body;
    services.route("127.0.0.1", "/download/tor/", answer);
    auto w = openSettings();
    SettingsPage* p = page(*w);
    QLabel* status_ = nullptr;
    buttonFor(p, "check.tor")->click();
    QTRY_VERIFY((status_ = labelWithText(p, expected)) != nullptr);
    QVERIFY(shownOn(status_, p));
    // Plain-text format keeps any page content from rendering as markup.
    QCOMPARE(status_->textFormat(), Qt::PlainText);
    QCOMPARE(services.requests().size(), 1);
    QCOMPARE(services.requests().first().path, QByteArray("/download/tor/"));
    QCOMPARE(services.requests().first().method, QByteArray("GET"));
}

void TestSettingsPage::integrityChip_data()
{
    QTest::addColumn<QString>("bundle"); // "missing", "empty" or "copy"
    QTest::addColumn<QString>("chipName");
    QTest::addColumn<QString>("chipText");
    QTest::newRow("missing folder") << "missing"
                                    << "statusBad"
                                    << "✕  No verified Tor bundle: Onionize is off";
    QTest::newRow("empty folder") << "empty"
                                  << "statusBad"
                                  << "✕  Integrity check failed: Onionize is off";
    // The report names the folder; a name is shown as the characters it is.
    QTest::newRow("folder named like markup") << "markup"
                                              << "statusBad"
                                              << "✕  Integrity check failed: Onionize is off";
    // The verified row is added only when a built bundle exists to copy.
    if (!TorFixture::builtBundle().isEmpty())
        QTest::newRow("verified copy") << "copy"
                                       << "statusOk"
                                       << "✓  Integrity check passed";
}

void TestSettingsPage::integrityChip()
{
    QFETCH(QString, bundle);
    QFETCH(QString, chipName);
    QFETCH(QString, chipText);
    QTemporaryDir tmp;
    // The markup row names its folder with tags, to show that the report prints them as
    // characters.
    const QString dir = tmp.path() + (bundle == QLatin1String("markup") ? "/<b>x</b>" : "/tor");
    if (bundle == QLatin1String("empty") || bundle == QLatin1String("markup")) QVERIFY(QDir().mkpath(dir));
    if (bundle == QLatin1String("copy")) QVERIFY(TorFixture::copyBundle(dir));
    // VESK_TOR_DIR points the window at the prepared folder for the life of the guard.
    const EnvGuard env("VESK_TOR_DIR", QFile::encodeName(dir));

    auto w = openSettings();
    SettingsPage* p = page(*w);
    // The card shows at once; the check runs beside it.
    QTRY_VERIFY(p->findChild<QLabel*>(chipName));
    QLabel* chip = p->findChild<QLabel*>(chipName);
    QCOMPARE(chip->text(), chipText);
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    // The tooltip, read as shown text, must equal the description of a fresh check of the same
    // folder.
    QCOMPARE(ShownText::ofToolTip(chip->toolTip()), TorIntegrity::describe(result));
    // The download folder's label is the first monospace one.
    QLabel* version = p->findChildren<QLabel*>(QStringLiteral("mono")).last();
    if (bundle != QLatin1String("copy")) {
        QCOMPARE(version->text(), TorIntegrity::describe(result));
        return;
    }
    // In the verified case the version label starts as pending and is polled until it changes.
    QTRY_VERIFY(version->text() != I18n::tr("tor.version.pending"));
    const QStringList lines = version->text().split(QLatin1Char('\n'));
    // Line one is the folder's canonical path and line two starts with "Tor version".
    QCOMPARE(lines.value(0), QFileInfo(dir).canonicalFilePath());
    QVERIFY2(lines.value(1).startsWith(QLatin1String("Tor version")), qPrintable(lines.value(1)));
    const QString baked = TorIntegrity::bakedBundleInfo().section(QLatin1Char('\n'), 0, 0);
    // With baked bundle info a third line shows its first line; otherwise there are only two.
    QCOMPARE(lines.size(), baked.isEmpty() ? 2 : 3);
    if (!baked.isEmpty()) QCOMPARE(lines.value(2), baked);
    QCOMPARE(ShownText::ofToolTip(labelWithText(p, I18n::tr("tor.control"))->toolTip()),
             "unix:" + TorControl::socketPath());
}

// Page rebuilds (lock, theme, language) reuse the folder's check until a file
// of the folder changes.
void TestSettingsPage::torCardChecksTheFolderOncePerChange()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/tor";
    QVERIFY(QDir().mkpath(dir));
    const EnvGuard env("VESK_TOR_DIR", QFile::encodeName(dir));
    // Returns the single status chip in whatever state it is, or null if there are none or
    // several.
    auto chipOf = [this](MainWindow& w) {
        QList<QLabel*> chips;
        for (const char* name : {"statusPending", "statusOk", "statusBad"})
            chips << page(w)->findChildren<QLabel*>(QLatin1String(name));
        return chips.size() == 1 ? chips.first() : nullptr;
    };

    auto w = openSettings();
    QCOMPARE(chipOf(*w)->objectName(), QStringLiteral("statusPending"));
    QCOMPARE(chipOf(*w)->text(), QStringLiteral("…  ") + I18n::tr("tor.integrity.pending"));
    QTRY_COMPARE(chipOf(*w)->objectName(), QStringLiteral("statusBad"));

    // A rebuild with the folder unchanged shows the earlier result at once, with no pending state.
    w->rebuildSettingsTabIfOpen();
    QCOMPARE(chipOf(*w)->objectName(), QStringLiteral("statusBad"));
    QVERIFY(!chipOf(*w)->toolTip().contains(QLatin1String("stray")));

    // Adding a file changes the folder, so the next rebuild checks again: pending first, then bad,
    // with the stray file named in the tooltip.
    QFile stray(dir + "/stray");
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    w->rebuildSettingsTabIfOpen();
    QCOMPARE(chipOf(*w)->objectName(), QStringLiteral("statusPending"));
    QTRY_COMPARE(chipOf(*w)->objectName(), QStringLiteral("statusBad"));
    QVERIFY2(chipOf(*w)->toolTip().contains(QLatin1String("unexpected file: stray")),
             qPrintable(chipOf(*w)->toolTip()));
}

void TestSettingsPage::updateScript_data()
{
    QTest::addColumn<QString>("script"); // empty: no script beside the executable
    QTest::addColumn<QString>("expected");
    QTest::newRow("no script") << QString() << QString();
    // Each script writes its working directory to VESK_TEST_OUT; exit 0 counts as success, while
    // exit 3 and being killed both count as failure.
    QTest::newRow("success") << "pwd > \"$VESK_TEST_OUT\"; exit 0" << I18n::tr("tor.update.rebuild");
    QTest::newRow("failure") << "pwd > \"$VESK_TEST_OUT\"; exit 3" << I18n::tr("tor.update.fail");
    QTest::newRow("killed") << "pwd > \"$VESK_TEST_OUT\"; kill -9 $$" << I18n::tr("tor.update.fail");
}

void TestSettingsPage::updateScript()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    // The program looks for ../scripts/fetch-tor from its own folder.
    const QString scripts = QFileInfo(TorIntegrity::executableDir() + "/../scripts").absoluteFilePath();
    const QString path = scripts + "/fetch-tor";
    QVERIFY2(!QFileInfo::exists(path), "a fetch-tor beside the test executable would hide the installed case");
    // madeFolder records whether this test created the scripts folder, so the guard removes only
    // what the test made.
    const bool madeFolder = !script.isEmpty() && !QFileInfo::exists(scripts) && QDir().mkpath(scripts);
    // The scope guard removes the script even when a QVERIFY returns early.
    auto removeScript = qScopeGuard([&] {
        QFile::remove(path);
        if (madeFolder) QDir().rmdir(scripts);
    });
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/pwd";
    const EnvGuard outEnv("VESK_TEST_OUT", QFile::encodeName(out));
    if (!script.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8() + '\n');
    }

    auto w = openSettings();
    SettingsPage* p = page(*w);
    QPushButton* update = buttonFor(p, "update.tor");
    // With no script present the button is disabled, with a tooltip pointing to the installed
    // case.
    if (script.isEmpty()) {
        QVERIFY(!update->isEnabled());
        QCOMPARE(update->toolTip(), I18n::tr("tor.update.installed"));
        return;
    }
    QVERIFY(update->isEnabled());
    update->click();
    // While the script runs the button is disabled and the updating text shows.
    QVERIFY(!update->isEnabled());
    QVERIFY(labelWithText(p, I18n::tr("tor.updating")));
    QTRY_VERIFY(update->isEnabled());
    QLabel* status = labelWithText(p, expected);
    QVERIFY(status && shownOn(status, p));
    // Run from the folder above the script's own.
    QFile pwd(out);
    QVERIFY(pwd.open(QIODevice::ReadOnly));
    // Both paths are made canonical so that symbolic links and ".." do not break the comparison.
    QCOMPARE(QFileInfo(QString::fromUtf8(pwd.readAll().trimmed())).canonicalFilePath(),
             QFileInfo(scripts + "/..").canonicalFilePath());
}

// The script's run is the window's: rebuilding the page for a lock or a
// language change neither kills it nor loses its result.
void TestSettingsPage::updateScriptOutlivesPageRebuilds()
{
    const QString scripts = QFileInfo(TorIntegrity::executableDir() + "/../scripts").absoluteFilePath();
    const QString path = scripts + "/fetch-tor";
    QVERIFY2(!QFileInfo::exists(path), "a fetch-tor beside the test executable would hide the installed case");
    const bool madeFolder = !QFileInfo::exists(scripts) && QDir().mkpath(scripts);
    auto removeScript = qScopeGuard([&] {
        QFile::remove(path);
        if (madeFolder) QDir().rmdir(scripts);
    });
    QTemporaryDir tmp;
    const QString go = tmp.path() + "/go";
    const QString out = tmp.path() + "/done";
    const EnvGuard goEnv("VESK_TEST_GO", QFile::encodeName(go));
    const EnvGuard outEnv("VESK_TEST_OUT", QFile::encodeName(out));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script waits until the go file exists, keeping the run alive across the rebuilds
        // below.
        file.write("while [ ! -e \"$VESK_TEST_GO\" ]; do sleep 0.05; done; echo done > \"$VESK_TEST_OUT\"\n");
    }

    auto w = openSettings();
    buttonFor(page(*w), "update.tor")->click();
    QVERIFY(labelWithText(page(*w), I18n::tr("tor.updating")));

    // Rebuilds the page, switches language and refreshes; sending deferred deletes ensures the old
    // pages are really gone before the checks.
    w->rebuildSettingsTabIfOpen();
    I18n::setLanguage(QStringLiteral("de"));
    w->refreshSettings();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SettingsPage* p = page(*w);
    // The fresh German page must still show the run in progress, with the button disabled.
    QVERIFY(!buttonFor(p, "update.tor")->isEnabled());
    QLabel* running = labelWithText(p, I18n::tr("tor.updating"));
    QVERIFY(running && shownOn(running, p));

    // Creating the go file lets the script finish; the new page must then show the result.
    QFile(go).open(QIODevice::WriteOnly);
    QTRY_VERIFY(QFileInfo::exists(out));
    QTRY_VERIFY(buttonFor(p, "update.tor")->isEnabled());
    QLabel* done = labelWithText(p, I18n::tr("tor.update.rebuild"));
    QVERIFY(done && shownOn(done, p));
}

void TestSettingsPage::screenshots_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QColor>("base");
    // The margin colour expected for each theme.
    QTest::newRow("dark") << "vesk" << QColor(0x0e, 0x0e, 0x0e);
    QTest::newRow("light") << "light" << QColor(Qt::white);
}

void TestSettingsPage::screenshots()
{
    QFETCH(QString, theme);
    QFETCH(QColor, base);
    VaultFixture::saveSettings([&](VeskSettings& s) {
        s.theme = theme;
        s.bookmarksEnabled = true;
    });
    auto w = openSettings();
    w->resize(1280, 860);
    SettingsPage* p = page(*w);
    // Let the cards fade in.
    QTest::qWait(900);
    const QImage full = p->grab().toImage();
    QVERIFY(!full.isNull());
    // The page and whole window grabs are saved under the artifacts folder, named by theme.
    QVERIFY(full.save(TestEnv::artifactsDir() + QStringLiteral("/settings-page-%1.png").arg(theme)));
    QVERIFY(w->grab().save(TestEnv::artifactsDir() + QStringLiteral("/settings-window-%1.png").arg(theme)));
    // The page's margin shows the theme's own background.
    QCOMPARE(QColor(full.pixel(4, full.height() / 2)).name(), base.name());
    // Puts the default theme back, since this test changed it.
    Theme::setCurrent(QStringLiteral("vesk"));
}

VESK_WEBTEST_MAIN(TestSettingsPage)

#include "test_settingspage.moc"
