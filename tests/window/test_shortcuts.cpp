// The window's keyboard shortcuts, the find bar, zoom and its label, muting,
// printing to PDF and the right-click menu of a page.

#include "storage/bookmarkstore.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"
#include "tests/support/findwatch.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Both pages are served by the local server through the routes set in initTestCase.
const QString kWordsUrl = QStringLiteral("http://site.test/words");
const QString kTargetUrl = QStringLiteral("http://site.test/target");

QLabel* zoomLabel(MainWindow& w)
{
    // Takes the first label of the window's first toolbar as the zoom label.
    return w.findChild<QToolBar*>()->findChild<QLabel*>();
}

QWidget* findBar(MainWindow& w)
{
    return w.findChild<QWidget*>(QStringLiteral("findBar"));
}

void press(MainWindow& w, const char* keys, int times = 1)
{
    // Sends the sequence to the window times times; the text is parsed as a portable sequence, so
    // "Ctrl++" means Ctrl with plus.
    for (int i = 0; i < times; ++i)
        QTest::keySequence(&w, QKeySequence(QLatin1String(keys)));
}

QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

QAction* actionWithText(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Right-clicks the page and returns the texts of the menu that pops up,
// closing it again.
QStringList rightClickMenu(QWebEngineView* view, const QPoint& pos)
{
    QStringList texts;
    bool shown = false;
    // The menu may run its own event loop once shown, so a timer started before the click checks
    // every 20 ms for the popup, copies its texts and closes it; an empty list means no menu came
    // within 10 seconds.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        texts = actionTexts(menu);
        shown = true;
        poll.stop();
        menu->close();
    });
    poll.start();
    // Moving the pointer first, and pausing between move, press and release, gives the page time
    // to see each event before the next.
    QTest::mouseMove(view->focusProxy(), pos);
    QTest::qWait(100);
    QTest::mousePress(view->focusProxy(), Qt::RightButton, {}, pos);
    QTest::qWait(100);
    QTest::mouseRelease(view->focusProxy(), Qt::RightButton, {}, pos);
    if (!QTest::qWaitFor([&shown] { return shown; }, 10000)) return {};
    return texts;
}

} // namespace

// Each test builds its own window on the stack; cleanup fails any test in which a dialog came that
// no answer was queued for.
class TestShortcuts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void zoomStaysWithinLimitsPerTab();
    void settingsTabIgnoresViewActions();
    void muteFollowsTheCurrentTab();
    void tabShortcutsWrapAndClose();
    void newTabOpensStartPageOfMode_data();
    void newTabOpensStartPageOfMode();
    void findBarSearchesAndEscapeClearsIt();
    void bookmarkKeysNeedBookmarksOn_data();
    void bookmarkKeysNeedBookmarksOn();
    void printingOverwritesTheSameFile();
    void pageMenuForLinkAndElsewhere();

private:
    void openWindow(MainWindow& w, const QString& url = kWordsUrl);

    TestHttpServer proxy;
    ModalAnswers answers;
};

void TestShortcuts::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    // The page layout gives fixed spots: a paragraph 60 px high holding "apple" three times in
    // different cases, then a link 200 px wide from y 60 to 120, then 600 px of empty space; the
    // script counts Escape presses that reach the page in window.escapes.
    proxy.route("site.test", "/words",
                "<html><head><title>Words</title></head><body style='margin:0'>"
                "<p style='height:60px;margin:0'>Apple pie, apple juice and an APPLE.</p>"
                "<a href='http://site.test/target' style='display:block;width:200px;height:60px'>Target</a>"
                "<div style='height:600px'></div>"
                "<script>window.escapes = 0; document.addEventListener('keydown', function (e) {"
                " if (e.key === 'Escape') window.escapes++; });</script>"
                "</body></html>");
    proxy.route("site.test", "/target", "<html><head><title>Target</title></head><body>target</body></html>");
}

void TestShortcuts::init()
{
    VaultFixture::resetData();
    VaultFixture::saveSettings();
    answers.clear();
}

void TestShortcuts::cleanup()
{
    QVERIFY2(answers.unexpected().isEmpty(), qPrintable(answers.unexpected().join(QLatin1Char('\n'))));
}

// Shortcuts only reach an active window; every test starts on the words page.
void TestShortcuts::openWindow(MainWindow& w, const QString& url)
{
    // Waits first for the start page of the first tab, then loads url; an empty url leaves the
    // start page.
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    if (url.isEmpty()) return;
    w.currentView()->load(QUrl(url));
    QVERIFY(WebTest::waitForLoad(w.currentView()));
}

void TestShortcuts::zoomStaysWithinLimitsPerTab()
{
    MainWindow w(false, false);
    openWindow(w);
    QWebEngineView* first = w.currentView();
    QLabel* label = zoomLabel(w);
    QCOMPARE(label->text(), QStringLiteral("100%"));

    press(w, "Ctrl++");
    // Each step is 10 points: Ctrl++ and Ctrl+= both go up.
    QCOMPARE(label->text(), QStringLiteral("110%"));
    press(w, "Ctrl+=");
    QCOMPARE(label->text(), QStringLiteral("120%"));
    // From 120% the upper limit of 300% is reached after 18 presses, so the rest change nothing;
    // 30 down from 300% stop at 50% in the same way.
    press(w, "Ctrl++", 30);
    QCOMPARE(label->text(), QStringLiteral("300%"));
    QCOMPARE(first->zoomFactor(), 3.0);
    press(w, "Ctrl+-", 30);
    QCOMPARE(label->text(), QStringLiteral("50%"));
    QCOMPARE(first->zoomFactor(), 0.5);
    press(w, "Ctrl+0");
    QCOMPARE(label->text(), QStringLiteral("100%"));
    QCOMPARE(first->zoomFactor(), 1.0);

    // Each tab keeps its own zoom, and the label follows the tab.
    press(w, "Ctrl+-");
    QCOMPARE(label->text(), QStringLiteral("90%"));
    // A new tab starts at 100%, and the label shows each tab's own zoom when the current tab
    // changes.
    press(w, "Ctrl+T");
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QCOMPARE(label->text(), QStringLiteral("100%"));
    w.tabWidget()->setCurrentWidget(first);
    QCOMPARE(label->text(), QStringLiteral("90%"));
}

// The settings tab is not a web view: the view actions leave the pages alone.
void TestShortcuts::settingsTabIgnoresViewActions()
{
    MainWindow w(false, false);
    openWindow(w);
    QWebEngineView* view = w.currentView();
    press(w, "Ctrl++");
    QCOMPARE(zoomLabel(w)->text(), QStringLiteral("110%"));
    QSignalSpy printed(view->page(), &QWebEnginePage::pdfPrintingFinished);

    // A plain widget tab with no web view makes currentView() null, so each action below must
    // leave the hidden words view as it was.
    auto* settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("settingsPage"));
    w.tabWidget()->setCurrentIndex(w.tabWidget()->addTab(settingsPage, QStringLiteral("Settings")));
    QVERIFY(!w.currentView());
    // Adding the tab can take activation from the window, and shortcuts only reach an active
    // window.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(zoomLabel(w)->text(), QStringLiteral("100%"));

    press(w, "Ctrl++");
    press(w, "Ctrl+0");
    QCOMPARE(zoomLabel(w)->text(), QStringLiteral("100%"));
    buttonWithTip(&w, QStringLiteral("Mute tab"))->click();
    press(w, "Ctrl+P");
    press(w, "Ctrl+F");
    QTRY_VERIFY(findBar(w)->isVisible());
    QTest::keyClicks(findBar(w)->findChild<QLineEdit*>(), QStringLiteral("apple"));
    QTest::keyClick(findBar(w)->findChild<QLineEdit*>(), Qt::Key_Return);

    // One second for a late print or find to show up; then the words view must still be at 1.1,
    // unmuted, and no tab opened or closed.
    QTest::qWait(1000);
    QCOMPARE(printed.count(), 0);
    QCOMPARE(view->zoomFactor(), 1.1);
    QVERIFY(!view->page()->isAudioMuted());
    QCOMPARE(w.tabWidget()->count(), 2);
}

void TestShortcuts::muteFollowsTheCurrentTab()
{
    MainWindow w(false, false);
    openWindow(w, QString());
    QWebEngineView* first = w.currentView();
    QPushButton* mute = buttonWithTip(&w, QStringLiteral("Mute tab"));
    QVERIFY(mute && mute->isVisible());
    // The icon shown is kept in the veskIcon property, and it swaps between the two speaker files
    // with the mute state.
    QCOMPARE(mute->property("veskIcon").toString(), QStringLiteral(":/icons/speaker.svg"));

    mute->click();
    QVERIFY(first->page()->isAudioMuted());
    QCOMPARE(mute->toolTip(), QStringLiteral("Unmute tab"));
    QCOMPARE(mute->property("veskIcon").toString(), QStringLiteral(":/icons/speaker-off.svg"));

    // A new tab starts unmuted; going back shows the first tab muted again.
    press(w, "Ctrl+T");
    QVERIFY(!w.currentView()->page()->isAudioMuted());
    QCOMPARE(mute->toolTip(), QStringLiteral("Mute tab"));
    w.tabWidget()->setCurrentWidget(first);
    QCOMPARE(mute->toolTip(), QStringLiteral("Unmute tab"));

    mute->click();
    QVERIFY(!first->page()->isAudioMuted());
    QCOMPARE(mute->toolTip(), QStringLiteral("Mute tab"));
    QCOMPARE(mute->property("veskIcon").toString(), QStringLiteral(":/icons/speaker.svg"));
}

void TestShortcuts::tabShortcutsWrapAndClose()
{
    MainWindow w(false, false);
    openWindow(w, QString());
    QTabWidget* tabs = w.tabWidget();
    // Two new tabs give three, with the last one current; Ctrl+Tab from index 2 wraps to 0, and
    // Backtab from 0 wraps back to 2.
    press(w, "Ctrl+T", 2);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 2);

    press(w, "Ctrl+Tab");
    QCOMPARE(tabs->currentIndex(), 0);
    press(w, "Ctrl+Tab");
    QCOMPARE(tabs->currentIndex(), 1);
    press(w, "Ctrl+Shift+Tab");
    QCOMPARE(tabs->currentIndex(), 0);
    // A real keyboard sends Shift+Tab as Backtab.
    QTest::keyClick(&w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs->currentIndex(), 2);

    QWidget* closing = tabs->currentWidget();
    // Only the current tab closes.
    press(w, "Ctrl+W");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->indexOf(closing), -1);
}

void TestShortcuts::newTabOpensStartPageOfMode_data()
{
    QTest::addColumn<bool>("onionize");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("switchOn");
    // The third column is the aria-checked text of the new-tab page's onion switch: "true" only in
    // Onionize mode, where the page also opens with #onion.
    QTest::newRow("normal") << false << "qrc:/newtab.html"
                            << "false";
    QTest::newRow("onionize") << true << "qrc:/newtab.html#onion"
                              << "true";
}

void TestShortcuts::newTabOpensStartPageOfMode()
{
    QFETCH(bool, onionize);
    QFETCH(QString, start);
    QFETCH(QString, switchOn);
    MainWindow w(onionize, onionize);
    openWindow(w, QString());
    QWebEngineView* first = w.currentView();
    press(w, "Ctrl+T");
    QWebEngineView* fresh = w.currentView();
    QVERIFY(fresh != first);
    QVERIFY(WebTest::waitForLoad(fresh));
    QCOMPARE(fresh->url().toString(), start);
    QCOMPARE(WebTest::runJs(fresh->page(), QStringLiteral("document.querySelector('.onion').getAttribute("
                                                          "'aria-checked')"))
                 .toString(),
             switchOn);
}

void TestShortcuts::findBarSearchesAndEscapeClearsIt()
{
    MainWindow w(false, false);
    openWindow(w);
    QWebEngineView* view = w.currentView();
    FindWatch found(view->page());
    QWidget* bar = findBar(w);
    auto* edit = bar->findChild<QLineEdit*>();

    // Hidden bar: Escape is left to the page.
    QWidget* page = view->focusProxy();
    // A click in the empty space of the page gives it focus; both the widget's focus and the
    // document's are awaited so Escape reaches the page's script.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(300, 400));
    QTRY_VERIFY(page->hasFocus());
    QTRY_VERIFY(WebTest::runJs(view->page(), QStringLiteral("document.hasFocus()")).toBool());
    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_COMPARE(WebTest::runJs(view->page(), QStringLiteral("window.escapes")).toInt(), 1);
    QVERIFY(!bar->isVisible());
    QCOMPARE(found.reports, 0);

    press(w, "Ctrl+F");
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(edit->hasFocus());
    // "aPPle" matches "Apple", "apple" and "APPLE": 3 matches, the first active; Return and Next
    // step forward, Prev steps back.
    QTest::keyClicks(edit, QStringLiteral("aPPle"));
    // Matching ignores case.
    QTRY_COMPARE(found.matches, 3);
    QTRY_COMPARE(found.active, 1);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(found.active, 2);
    bar->findChild<QPushButton*>(QStringLiteral("findNextBtn"))->click();
    QTRY_COMPARE(found.active, 3);
    bar->findChild<QPushButton*>(QStringLiteral("findPrevBtn"))->click();
    QTRY_COMPARE(found.active, 2);

    // Opening again keeps the text, selected for typing over.
    edit->deselect();
    press(w, "Ctrl+F");
    QCOMPARE(edit->selectedText(), QStringLiteral("aPPle"));

    // Escape with the bar open closes it and clears the matches, and does not reach the page:
    // escapes stays 1.
    QTest::keyClick(&w, Qt::Key_Escape);
    QTRY_VERIFY(!bar->isVisible());
    QTRY_COMPARE(found.matches, 0);
    QCOMPARE(WebTest::runJs(view->page(), QStringLiteral("window.escapes")).toInt(), 1);

    // Typing into the closed bar's field searches nothing.
    const int reports = found.reports;
    edit->setText(QStringLiteral("juice"));
    QTest::qWait(300);
    QCOMPARE(found.reports, reports);
}

void TestShortcuts::bookmarkKeysNeedBookmarksOn_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestShortcuts::bookmarkKeysNeedBookmarksOn()
{
    QFETCH(bool, enabled);
    VaultFixture::saveSettings([enabled](VeskSettings& s) {
        s.bookmarksEnabled = enabled;
        s.lockBookmarks = false;
    });
    MainWindow w(false, false);
    openWindow(w);
    press(w, "Ctrl+D");
    // With bookmarks on, Ctrl+D adds the current page as one bookmark.
    QCOMPARE(w.bookmarkStore().all().size(), enabled ? 1 : 0);
    if (!enabled) {
        // Switched off, neither key says anything either.
        press(w, "Ctrl+Shift+B");
        QTest::qWait(200);
        // No dialog of any kind may appear, so nothing was asked of the queue.
        QVERIFY(answers.seen().isEmpty());
    }
}

void TestShortcuts::printingOverwritesTheSameFile()
{
    MainWindow w(false, false);
    openWindow(w);
    // Printing writes a fixed file name in the download folder; removed first so the first print
    // is seen to create it.
    const QString path = w.currentSettings().downloadDir + QStringLiteral("/vesk-print.pdf");
    QFile::remove(path);
    QSignalSpy printed(w.currentView()->page(), &QWebEnginePage::pdfPrintingFinished);

    press(w, "Ctrl+P");
    QVERIFY(printed.wait(30000));
    // The signal carries the file path and whether printing succeeded.
    QCOMPARE(printed.last().at(0).toString(), path);
    QVERIFY(printed.last().at(1).toBool());
    QFile first(path);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray pdf = first.readAll();
    first.close();
    QVERIFY(pdf.startsWith("%PDF"));
    // A4 portrait: 595 x 842 points.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(pdf));
    QVERIFY(box.hasMatch());
    QCOMPARE(qRound(box.captured(1).toDouble()), 595);
    QCOMPARE(qRound(box.captured(2).toDouble()), 842);

    // Something else under that name is replaced, not appended to.
    QVERIFY(first.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Twice the PDF's size of 'x' means a second print that did not truncate the file would leave
    // a tail of x's behind it, which the search for 64 of them in a row would find.
    first.write(QByteArray(pdf.size() * 2, 'x'));
    first.close();
    press(w, "Ctrl+P");
    QVERIFY(printed.wait(30000));
    QVERIFY(printed.last().at(1).toBool());
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray again = first.readAll();
    QVERIFY(again.startsWith("%PDF"));
    QVERIFY(!again.contains(QByteArray(64, 'x')));
}

void TestShortcuts::pageMenuForLinkAndElsewhere()
{
    MainWindow w(false, false);
    openWindow(w);
    QWebEngineView* view = w.currentView();
    const QString back = QStringLiteral("Back");
    const QString reload = QStringLiteral("Reload");

    // (300, 400) lies in the empty space below the link and (50, 90) inside the link.
    const QStringList elsewhere = rightClickMenu(view, QPoint(300, 400));
    QVERIFY(elsewhere.size() > 2);
    QVERIFY(!elsewhere.contains(QStringLiteral("Copy link")));
    // Both menus end with Back and then Reload.
    QCOMPARE(elsewhere.mid(elsewhere.size() - 2), (QStringList{back, reload}));

    const QStringList onLink = rightClickMenu(view, QPoint(50, 90));
    QVERIFY(onLink.size() > 4);
    QCOMPARE(onLink.mid(0, 2), (QStringList{QStringLiteral("Open link in new tab"), QStringLiteral("Copy link")}));
    QCOMPARE(onLink.mid(onLink.size() - 2), (QStringList{back, reload}));

    // The link's actions, and Back acting on the clicked view even when
    // another tab has become current.
    QMenu* menu = w.pageMenu(view);
    QCOMPARE(actionTexts(menu), onLink);
    actionWithText(menu, QStringLiteral("Copy link"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), kTargetUrl);
    actionWithText(menu, QStringLiteral("Open link in new tab"))->trigger();
    QCOMPARE(w.tabWidget()->count(), 2);
    QWebEngineView* opened = w.currentView();
    QVERIFY(opened != view);
    QVERIFY(WebTest::waitForLoad(opened));
    QCOMPARE(opened->url().toString(), kTargetUrl);

    // Reload and then Back act on the words view although the new tab is current; Back returns it
    // to the start page, and the new tab keeps the target page.
    menu->actions().last()->trigger(); // Reload
    QVERIFY(WebTest::waitForLoad(view));
    menu->actions().at(menu->actions().size() - 2)->trigger(); // Back
    QVERIFY(WebTest::waitForLoad(view));
    QCOMPARE(view->url().toString(), QStringLiteral("qrc:/newtab.html"));
    QCOMPARE(opened->url().toString(), kTargetUrl);
    delete menu;
}

VESK_WEBTEST_MAIN(TestShortcuts)
#include "test_shortcuts.moc"
