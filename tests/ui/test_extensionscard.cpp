// The extensions card of the settings page in a real window: its three
// variants, installing through the card's buttons, the list of extensions
// with their switches, and the removal questions, which must survive the page
// being rebuilt under them.

#include "browser/browserprofile.h"
#include "browser/extensionmanager.h"
#include "storage/settingsstore.h"
#include "ui/i18n.h"
#include "ui/plaintext.h"
#include "ui/settingspage.h"
#include "ui/switchbox.h"
#include "ui/togglerow.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/showntext.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Finds the button whose text is the page's button form of the translated key; null when the card
// does not show it.
QPushButton* buttonFor(QWidget* root, const char* key)
{
    return buttonWithText(root, SettingsPage::buttonText(I18n::tr(key)));
}

SwitchBox* cardSwitch(QWidget* page)
{
    // The card's own switch is told apart from the rows' switches by its accessible name, the
    // translated "settings.extensions".
    for (SwitchBox* box : page->findChildren<SwitchBox*>())
        if (box->accessibleName() == I18n::tr("settings.extensions")) return box;
    return nullptr;
}

bool shownOn(QWidget* w, QWidget* page)
{
    // Null-safe, and visibility is judged relative to the page, so a hidden ancestor inside the
    // page counts as hidden.
    return w && w->isVisibleTo(page);
}

VeskSettings stored()
{
    return SettingsStore().load();
}

// The rows of the extension list that are still to be shown (replaced rows
// wait for their deferred deletion), by title.
QList<ToggleRow*> extensionRows(QWidget* page)
{
    // The search starts from the install button's parent, so variants without that button always
    // give an empty list.
    QList<ToggleRow*> rows;
    QPushButton* install = buttonFor(page, "ext.install.folder");
    if (!install) return rows;
    // Only rows with a removal button count, and only those still in their parent's layout, since
    // a replaced row lingers as a child until its deferred deletion.
    for (ToggleRow* row : install->parentWidget()->findChildren<ToggleRow*>())
        if (row->findChild<QPushButton*>(QStringLiteral("dangerBtn")) &&
            row->parentWidget()->layout()->indexOf(row) >= 0)
            rows << row;
    return rows;
}

ToggleRow* rowTitled(QWidget* page, const QString& title)
{
    // Returns the first row whose title matches exactly, or null.
    for (ToggleRow* row : extensionRows(page))
        if (row->titleLabel()->text() == title) return row;
    return nullptr;
}

QStringList rowDescriptions(ToggleRow* row)
{
    QStringList texts;
    // Collects the shown text of each rowDesc label; a row whose extension has no description
    // gives an empty list.
    for (QLabel* l : row->findChildren<QLabel*>(QStringLiteral("rowDesc")))
        texts << ShownText::of(l);
    return texts;
}

} // namespace

// proxy is the server on WebTest's proxy port, answers queues the replies to dialogs and file
// pickers in order, temp holds the extension folders made here, and made numbers them.
class TestExtensionsCard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void clippedCountsCharacters_data();
    void clippedCountsCharacters();
    void variants_data();
    void variants();
    void installListsPlainRows();
    void installFailureIsTranslated_data();
    void installFailureIsTranslated();
    void rowSwitchSavesEnabledList();
    void removalQuestion_data();
    void removalQuestion();
    void switchingOffOffersRemoval_data();
    void switchingOffOffersRemoval();

private:
    std::unique_ptr<MainWindow> openSettings(bool anon = false);
    static SettingsPage* page(MainWindow& w);
    // Writes an unpacked extension below `temp` and returns its folder.
    QString makeExtension(const QString& name, const QString& description);
    // Installs a folder through the card's button; the id, or empty on failure.
    QString installThroughCard(MainWindow& w, const QString& folder);

    TestHttpServer proxy;
    ModalAnswers answers;
    QTemporaryDir temp;
    int made = 0;
};

void TestExtensionsCard::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    QVERIFY(temp.isValid());
}

void TestExtensionsCard::init()
{
    // Each test starts in English, with cleared vault data, an empty profile storage folder and
    // extensions switched on.
    answers.clear();
    I18n::setLanguage(QStringLiteral("en"));
    VaultFixture::resetData();
    QDir(BrowserProfile::storagePath()).removeRecursively();
    VaultFixture::saveSettings([](VeskSettings& s) { s.extensionsOn = true; });
}

void TestExtensionsCard::cleanup()
{
    // Fails when a dialog opened with no queued answer, or when a queued answer was never used.
    QVERIFY2(answers.unexpected().isEmpty(), qPrintable(answers.unexpected().join(QLatin1Char('\n'))));
    QCOMPARE(answers.pending(), 0);
}

std::unique_ptr<MainWindow> TestExtensionsCard::openSettings(bool anon)
{
    // anon is the first constructor argument; the window is shown before the settings tab opens,
    // so visibility checks see real widgets.
    auto w = std::make_unique<MainWindow>(anon, false);
    w->resize(1100, 800);
    w->show();
    w->showSettings();
    return w;
}

SettingsPage* TestExtensionsCard::page(MainWindow& w)
{
    // Finds the settings tab by its object name and returns the SettingsPage inside it; null when
    // no such tab exists.
    for (int i = 0; i < w.tabWidget()->count(); ++i)
        if (w.tabWidget()->widget(i)->objectName() == QLatin1String("settingsPage"))
            return w.tabWidget()->widget(i)->findChild<SettingsPage*>();
    return nullptr;
}

QString TestExtensionsCard::makeExtension(const QString& name, const QString& description)
{
    // made is never reset, so folders stay unique across tests that share temp: ext1, ext2 and so
    // on.
    const QString dir = temp.filePath(QStringLiteral("ext%1").arg(++made));
    QDir().mkpath(dir);
    QJsonObject manifest{{QStringLiteral("manifest_version"), 3},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("version"), QStringLiteral("1.0")},
                         {QStringLiteral("description"), description}};
    QFile file(dir + QStringLiteral("/manifest.json"));
    // An empty return makes the caller's install fail, and with it the test.
    if (!file.open(QIODevice::WriteOnly)) return QString();
    file.write(QJsonDocument(manifest).toJson());
    return dir;
}

QString TestExtensionsCard::installThroughCard(MainWindow& w, const QString& folder)
{
    // The spy exists before the click, so a finish signalled during the click itself is not
    // missed.
    QSignalSpy finished(&w.browserProfile(), &BrowserProfile::extensionInstallFinished);
    // Answers the folder picker the button opens with this folder.
    answers.push(ModalAnswers::file(folder));
    QPushButton* install = buttonFor(page(w), "ext.install.folder");
    if (!install) return QString();
    install->click();
    // The wait is skipped when the signal already came during click().
    if (finished.isEmpty() && !finished.wait(15000)) return QString();
    // The list follows from the event loop.
    QTest::qWait(50);
    // The first argument of the first finish signal, which is the id, or empty on failure.
    return finished.first().at(0).toString();
}

void TestExtensionsCard::clippedCountsCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString a135(135, QLatin1Char('a'));
    const QString smile = QStringLiteral("\U0001F600");
    const QString eAcute = QStringLiteral("e\u0301");
    // The limit is 140 characters; longer text is cut to 137 and gets "...", so the result is 140
    // characters again.
    QTest::newRow("140 stays whole") << QString(140, QLatin1Char('x')) << QString(140, QLatin1Char('x'));
    QTest::newRow("141 is cut to 137") << QString(141, QLatin1Char('x'))
                                       << QString(137, QLatin1Char('x')) + QStringLiteral("...");
    QTest::newRow("cut after trailing blanks is trimmed")
        << QString(136, QLatin1Char('x')) + QStringLiteral(" yyyy") << QString(136, QLatin1Char('x')) + "...";
    // 141 characters in 143 code units: a cut by code units would split the pair.
    QTest::newRow("surrogate pair and combining mark count once")
        << a135 + eAcute + smile + QStringLiteral("bbbb") << a135 + eAcute + smile + QStringLiteral("...");
    QTest::newRow("140 characters in more code units stay whole")
        << a135 + eAcute + smile + QStringLiteral("bbb") << a135 + eAcute + smile + QStringLiteral("bbb");
}

void TestExtensionsCard::clippedCountsCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(PlainText::clipped(text, 140, 137), shown);
}

void TestExtensionsCard::variants_data()
{
    QTest::addColumn<bool>("anon");
    QTest::addColumn<bool>("extensionsOn");
    QTest::addColumn<bool>("hasSwitch");
    QTest::addColumn<QString>("hintKey");
    QTest::addColumn<bool>("full");
    // Anonymous: no switch, the off-here hint and no install buttons. Memory profile (extensions
    // off): switch and memory hint, no buttons. Disk profile (on): switch, no hint, full card.
    QTest::newRow("anonymous") << true << true << false << "ext.offhere" << false;
    QTest::newRow("memory profile") << false << false << true << "ext.memory" << false;
    QTest::newRow("disk profile") << false << true << true << "" << true;
}

void TestExtensionsCard::variants()
{
    QFETCH(bool, anon);
    QFETCH(bool, extensionsOn);
    QFETCH(bool, hasSwitch);
    QFETCH(QString, hintKey);
    QFETCH(bool, full);
    VaultFixture::saveSettings([&](VeskSettings& s) { s.extensionsOn = extensionsOn; });
    auto w = openSettings(anon);
    SettingsPage* p = page(*w);
    SwitchBox* box = cardSwitch(p);
    QCOMPARE(box != nullptr, hasSwitch);
    for (const char* key : {"ext.offhere", "ext.memory"})
        QCOMPARE(labelWithText(p, I18n::tr(key)) != nullptr, hintKey == QLatin1String(key));
    QCOMPARE(labelWithText(p, I18n::tr("ext.note")) != nullptr, hasSwitch);
    QPushButton* install = buttonFor(p, "ext.install.folder");
    QCOMPARE(install != nullptr, full);
    QCOMPARE(buttonFor(p, "ext.install.file") != nullptr, full);
    if (!box) return;

    // Before the switch goes on the card says that site data then stays on disk.
    QLabel* disk = labelWithText(p, I18n::tr("ext.disk"));
    QVERIFY(disk);
    // The disk warning shows only while the switch is off.
    QCOMPARE(shownOn(disk, p), !extensionsOn);
    if (full) {
        QCOMPARE(extensionRows(p).size(), 0);
        QLabel* none = labelWithText(p, I18n::tr("ext.none"));
        QVERIFY(shownOn(none, p));
        QVERIFY(labelWithText(p, I18n::tr("ext.path").arg(w->browserProfile().extensionInstallPath())));
        QVERIFY(install->isEnabled());
    }

    // The switch is saved like any other; the keep-logins hint says when a restart is due.
    QLabel* restart = labelWithText(p, I18n::tr("keep.logins.restart"));
    QVERIFY(!shownOn(restart, p));
    // Each toggle is saved at once, and the restart hint shows while the switch differs from its
    // state when the page opened.
    box->toggle();
    QCOMPARE(stored().extensionsOn, !extensionsOn);
    QCOMPARE(shownOn(disk, p), extensionsOn);
    QVERIFY(shownOn(restart, p));
    // The install buttons are off while the switch is off.
    if (full) QVERIFY(!install->isEnabled());
    box->toggle();
    QVERIFY(!shownOn(restart, p));
    if (full) QVERIFY(install->isEnabled());
}

void TestExtensionsCard::installListsPlainRows()
{
    auto w = openSettings();
    SettingsPage* p = page(*w);
    // The name holds markup and an ampersand, which must show literally in the status line, the
    // row title and the removal question.
    const QString markup = QStringLiteral("<b>Bold</b> & Co");
    const QString a135(135, QLatin1Char('a'));
    const QString smile = QStringLiteral("\U0001F600");
    const QString eAcute = QStringLiteral("e\u0301");
    // The description is padded and broken across lines; the row shows it as "two words".
    const QString first = installThroughCard(*w, makeExtension(markup, QStringLiteral("  two\n words  ")));
    QVERIFY(!first.isEmpty());
    QLabel* status = labelWithText(p, I18n::tr("ext.installed").arg(markup));
    QVERIFY(shownOn(status, p));
    QCOMPARE(ShownText::of(status), I18n::tr("ext.installed").arg(markup));
    QCOMPARE(status->objectName(), QStringLiteral("hint"));
    const QString second =
        installThroughCard(*w, makeExtension(QStringLiteral("Long"), a135 + eAcute + smile + "bbbb"));
    QVERIFY(!second.isEmpty());

    // Switched on and saved in the order installed; one row each, the list's
    // "none" line gone.
    QCOMPARE(stored().enabledExtensions, QStringList({first, second}));
    QCOMPARE(extensionRows(p).size(), 2);
    QVERIFY(!shownOn(labelWithText(p, I18n::tr("ext.none")), p));
    ToggleRow* plain = rowTitled(p, markup);
    QVERIFY(plain);
    QCOMPARE(ShownText::of(plain->titleLabel()), markup);
    QCOMPARE(rowDescriptions(plain), QStringList{QStringLiteral("two words")});
    QVERIFY(plain->switchBox()->isChecked());
    ToggleRow* clipped = rowTitled(p, QStringLiteral("Long"));
    QVERIFY(clipped);
    QCOMPARE(rowDescriptions(clipped), QStringList{a135 + eAcute + smile + QStringLiteral("...")});

    // The removal question names the extension literally too.
    answers.push([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        QCOMPARE(ShownText::main(*box), I18n::tr("ext.remove.body").arg(markup));
        // No keeps the extension, so this test needs no clean-up after the click.
        box->button(QMessageBox::No)->click();
    });
    plain->findChild<QPushButton*>(QStringLiteral("dangerBtn"))->click();
}

void TestExtensionsCard::installFailureIsTranslated_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("folder without manifest")
        << QByteArray("ext.install.folder") << "" << QByteArray("ext.err.manifest");
    QTest::newRow("package that is no zip")
        << QByteArray("ext.install.file") << "broken.zip" << QByteArray("ext.err.archive");
}

void TestExtensionsCard::installFailureIsTranslated()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, file);
    QFETCH(QByteArray, reason);
    // German shows that the error reason is translated in the page, not passed through as the
    // profile's text.
    I18n::setLanguage(QStringLiteral("de"));
    auto w = openSettings();
    SettingsPage* p = page(*w);
    const QString folder = temp.filePath(QStringLiteral("no-manifest"));
    QVERIFY(QDir().mkpath(folder));
    // The folder row picks the empty folder, the file row the broken file written below.
    QString picked = folder;
    if (!file.isEmpty()) {
        picked = temp.filePath(file);
        QFile broken(picked);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("PK\x03\x04 not really");
    }
    QSignalSpy finished(&w->browserProfile(), &BrowserProfile::extensionInstallFinished);
    answers.push(ModalAnswers::file(picked));
    buttonFor(p, button.constData())->click();
    // Waits for the profile to finish the failed install, which may happen after the click
    // returns.
    QTRY_COMPARE(finished.size(), 1);
    // The profile's reason arrives as a key and shows in the interface's language.
    QLabel* status = labelWithText(p, I18n::tr("ext.install.fail").arg(I18n::tr(reason.constData())));
    QVERIFY(shownOn(status, p));
    QCOMPARE(status->objectName(), QStringLiteral("rowError"));
    // A failed install adds nothing to the saved enabled list.
    QVERIFY(stored().enabledExtensions.isEmpty());
    // A cancelled dialog changes nothing.
    answers.push(ModalAnswers::cancel());
    buttonFor(p, button.constData())->click();
    // The picker is cancelled, and the earlier error line stays shown.
    QVERIFY(shownOn(status, p));
}

void TestExtensionsCard::rowSwitchSavesEnabledList()
{
    auto w = openSettings();
    const QString one = installThroughCard(*w, makeExtension(QStringLiteral("One"), QString()));
    const QString two = installThroughCard(*w, makeExtension(QStringLiteral("Two"), QString()));
    QVERIFY(!one.isEmpty() && !two.isEmpty());
    SettingsPage* p = page(*w);
    ToggleRow* row = rowTitled(p, QStringLiteral("One"));
    QVERIFY(row);
    QVERIFY(rowDescriptions(row).isEmpty());
    row->switchBox()->setChecked(false);
    // Switching a row off removes its id from the saved settings and from the window's own copy
    // alike.
    QCOMPARE(stored().enabledExtensions, QStringList{two});
    QCOMPARE(w->currentSettings().enabledExtensions, QStringList{two});
    row->switchBox()->setChecked(true);
    // Switching it back on appends the id at the end: two, then one.
    QCOMPARE(stored().enabledExtensions, QStringList({two, one}));

    // Installing an enabled extension again leaves its id there once, at the end.
    const QString again = installThroughCard(*w, makeExtension(QStringLiteral("Two"), QString()));
    // Checked only when reinstalling the same name gives the same id; that id then moves to the
    // end of the list.
    if (again == two) QCOMPARE(stored().enabledExtensions, QStringList({one, two}));
}

void TestExtensionsCard::removalQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("yes") << "yes";
    QTest::newRow("no") << "no";
    // The third row rebuilds the page while the question is open and then answers Yes if the box
    // still exists.
    QTest::newRow("page rebuilt, then yes") << "rebuilt";
}

void TestExtensionsCard::removalQuestion()
{
    QFETCH(QString, answer);
    auto w = openSettings();
    const QString id = installThroughCard(*w, makeExtension(QStringLiteral("Doomed"), QString()));
    QVERIFY(!id.isEmpty());
    SettingsPage* p = page(*w);
    ToggleRow* row = rowTitled(p, QStringLiteral("Doomed"));
    QVERIFY(row);

    QSignalSpy changed(&w->browserProfile(), &BrowserProfile::extensionsChanged);
    answers.push([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), I18n::tr("ext.remove"));
        // No is the default button, so pressing Enter keeps the extension.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        if (answer == QLatin1String("rebuilt")) {
            // A language change (or a vault lock in another window) rebuilds the tab.
            QPointer<QMessageBox> guard(box);
            w->refreshSettings();
            // Runs the deferred deletions now, so the old page, and possibly the box, are gone
            // before the guard is checked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (guard) guard->button(QMessageBox::Yes)->click();
            return;
        }
        box->button(answer == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // Tracks whether the old page survives, which only the rebuilt row expects not to.
    QPointer<SettingsPage> alive(p);
    row->findChild<QPushButton*>(QStringLiteral("dangerBtn"))->click();
    QCOMPARE(answers.pending(), 0);
    if (answer != QLatin1String("yes")) {
        // No and rebuilt both leave the extension installed and enabled, and the current page
        // still lists it.
        QCOMPARE(stored().enabledExtensions, QStringList{id});
        QCOMPARE(w->browserProfile().userExtensions().size(), 1);
        QVERIFY(rowTitled(page(*w), QStringLiteral("Doomed")));
        QCOMPARE(alive.isNull(), answer == QLatin1String("rebuilt"));
        return;
    }
    // Dropped from the enabled list and saved first; the row goes once the
    // manager has finished.
    QVERIFY(stored().enabledExtensions.isEmpty());
    QTRY_VERIFY(w->browserProfile().userExtensions().isEmpty());
    QTRY_VERIFY(!rowTitled(p, QStringLiteral("Doomed")));
    QTRY_VERIFY(shownOn(labelWithText(p, I18n::tr("ext.none")),
                        p)); // a widget added to a shown layout shows from the event loop
}

void TestExtensionsCard::switchingOffOffersRemoval_data()
{
    QTest::addColumn<int>("installed");
    QTest::addColumn<bool>("yes");
    // With nothing installed no answer is queued, so cleanup fails if a question shows anyway.
    QTest::newRow("nothing installed: no question") << 0 << false;
    QTest::newRow("no keeps them") << 2 << false;
    QTest::newRow("yes removes every one") << 2 << true;
}

void TestExtensionsCard::switchingOffOffersRemoval()
{
    QFETCH(int, installed);
    QFETCH(bool, yes);
    auto w = openSettings();
    QStringList ids;
    for (int i = 0; i < installed; ++i)
        ids << installThroughCard(*w, makeExtension(QStringLiteral("Ext %1").arg(i), QString()));
    QVERIFY(!ids.contains(QString()));
    SettingsPage* p = page(*w);
    if (installed) {
        answers.push([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            QCOMPARE(box->text(), I18n::tr("ext.off.body"));
            // Asked only once the switch is saved off.
            QVERIFY(!stored().extensionsOn);
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
    }
    cardSwitch(p)->setChecked(false);
    // Waits for the question, which may open after setChecked returns; the short wait lets any
    // follow-up work run.
    QTRY_COMPARE(answers.pending(), 0);
    QTest::qWait(50);
    QVERIFY(!stored().extensionsOn);
    if (!yes) {
        // No leaves the enabled ids and the installed extensions as they were, although the switch
        // is saved off.
        QCOMPARE(stored().enabledExtensions, ids);
        QCOMPARE(w->browserProfile().userExtensions().size(), installed);
        return;
    }
    QVERIFY(stored().enabledExtensions.isEmpty());
    // Yes empties the saved list at once; the profile removes the extensions and the rows go
    // later.
    QTRY_VERIFY(w->browserProfile().userExtensions().isEmpty());
    QTRY_COMPARE(extensionRows(p).size(), 0);
}

VESK_WEBTEST_MAIN(TestExtensionsCard)

#include "test_extensionscard.moc"
