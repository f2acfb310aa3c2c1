/*
 * These tests cover low-RAM tab lifecycles. Tables check TabLifecycle's pure parts: the freeze and
 * discard thresholds read from VESK_FREEZE_MS and VESK_DISCARD_MS, and nextState's choice of the
 * next step. A shown MainWindow with loaded tabs is then driven through updateLifecycles passes.
 * Each pass stamps a hidden web-view tab with the time it was first seen hidden; later passes
 * freeze it and then discard it once the thresholds have passed, but never beyond what the page's
 * recommendedState allows. For that reason the tests wait for the engine's recommendation before
 * each pass. Thresholds are read at each pass, so the tests change them between passes, and
 * cleanup unsets them after each test.
 */
#include "window/mainwindow.h"
#include "window/tablifecycle.h"

#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"

#include <QDateTime>
#include <QTabWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

using State = QWebEnginePage::LifecycleState;

namespace {

// Name of the view property that holds the ms-since-epoch time of the pass that first saw the tab
// hidden.
const char* const kStamp = TabLifecycle::hiddenSinceProperty;
// Stands for an empty nextState result in the int column of the table.
constexpr int kNoChange = -1;

// The settings page edits the window's own record and then asks it to follow.
void setLowRam(MainWindow& w, bool on)
{
    // currentSettings() gives a const reference, so the record is changed in place before the
    // window is told to apply it.
    const_cast<VeskSettings&>(w.currentSettings()).lowRamMode = on;
    w.applyLowRam();
}

// Sets both thresholds in milliseconds; as the tests show, a later pass uses the new values.
void setThresholds(const QByteArray& freezeMs, const QByteArray& discardMs)
{
    qputenv("VESK_FREEZE_MS", freezeMs);
    qputenv("VESK_DISCARD_MS", discardMs);
}

State stateOf(QWebEngineView* view)
{
    return view->page()->lifecycleState();
}

// Returns null for a tab that is not a web view.
QWebEngineView* viewAt(const MainWindow& w, int index)
{
    return qobject_cast<QWebEngineView*>(w.tabWidget()->widget(index));
}

// A pass that stamps the hidden tabs, then one when they have been hidden for a
// little while: with a threshold of 1 ms the second one acts.
void stampThenPass(MainWindow& w)
{
    w.updateLifecycles();
    // 5 ms of hiding is enough to pass a 1 ms threshold.
    QTest::qWait(5);
    w.updateLifecycles();
}

} // namespace

// Checks threshold parsing, the next-state rule, and how a window freezes, discards, wakes and
// restamps its hidden tabs.
class TestLifecycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void thresholdsComeFromEnvironment_data();
    void thresholdsComeFromEnvironment();
    void engineRecommendationBoundsEachStep_data();
    void engineRecommendationBoundsEachStep();

    void hiddenTabsFreezeThenDiscard();
    void showingTabWakesIt_data();
    void showingTabWakesIt();
    void offModeTouchesNothing();
    void switchingOffWakesFrozenAndOnRestamps();
    void timerRunsThePasses();

private:
    // A shown window in low-RAM mode (or not) with `count` tabs of loaded pages;
    // the last one is current.
    std::unique_ptr<MainWindow> openWindow(bool lowRam, int count);
    // Waits until the engine would allow `state` for the hidden view's page.
    static bool engineRecommends(QWebEngineView* view, State state);

    TestHttpServer proxy;
};

// The routes serve pages titled page/0, page/1 and page/2, which let a tab be told apart after it
// reloads.
void TestLifecycle::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    for (const QByteArray path : {"/0", "/1", "/2"})
        proxy.route("site.test", path, "<html><head><title>page" + path + "</title></head><body>x</body></html>");
}

// Runs after each test; with the variables unset, the defaults of 20000 and 60000 ms apply again.
void TestLifecycle::cleanup()
{
    qunsetenv("VESK_FREEZE_MS");
    qunsetenv("VESK_DISCARD_MS");
}

// Low-RAM mode is saved before the window is built so that it starts in that mode. Tab i loads
// site.test/i; the first tab is the window's own view, and each later one is created and becomes
// current. It returns null if any load fails.
std::unique_ptr<MainWindow> TestLifecycle::openWindow(bool lowRam, int count)
{
    VaultFixture::saveSettings([lowRam](VeskSettings& s) { s.lowRamMode = lowRam; });
    auto w = std::make_unique<MainWindow>(false, false);
    w->show();
    QWebEngineView* view = w->currentView();
    for (int i = 0; i < count; ++i) {
        if (i > 0) view = w->createTabView();
        view->load(QUrl(QStringLiteral("http://site.test/%1").arg(i)));
        if (!WebTest::waitForLoad(view)) return nullptr;
    }
    return w;
}

// Polls for up to 10 s; a pass must not be run before the engine allows the state, or it would
// change nothing.
bool TestLifecycle::engineRecommends(QWebEngineView* view, State state)
{
    return QTest::qWaitFor([&] { return view->page()->recommendedState() == state; }, 10000);
}

// The rows show that decimal, 0x hexadecimal and leading-zero octal are accepted, so "010" gives
// 8. Zero, a negative value or text falls back to 20000 and 60000 ms.
void TestLifecycle::thresholdsComeFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("freezeMs");
    QTest::addColumn<qint64>("discardMs");
    QTest::newRow("unset") << QByteArray() << qint64(20000) << qint64(60000);
    QTest::newRow("decimal") << QByteArray("1500") << qint64(1500) << qint64(1500);
    QTest::newRow("hexadecimal") << QByteArray("0x3e8") << qint64(1000) << qint64(1000);
    QTest::newRow("octal") << QByteArray("010") << qint64(8) << qint64(8);
    QTest::newRow("zero") << QByteArray("0") << qint64(20000) << qint64(60000);
    QTest::newRow("negative") << QByteArray("-5") << qint64(20000) << qint64(60000);
    QTest::newRow("text") << QByteArray("soon") << qint64(20000) << qint64(60000);
}

void TestLifecycle::thresholdsComeFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, freezeMs);
    QFETCH(qint64, discardMs);
    // The "unset" row uses a null QByteArray, so the variables are left unset and not set to
    // empty.
    if (!value.isNull()) setThresholds(value, value);
    QCOMPARE(TabLifecycle::freezeAfterMs(), freezeMs);
    QCOMPARE(TabLifecycle::discardAfterMs(), discardMs);
}

// The freeze threshold is fixed at 20000 ms in the call below. A step is taken only up to the
// recommended state. A tab freezes once hidden for at least the freeze threshold, and it is
// discarded once hidden for at least the discard threshold even if that threshold is lower. For
// example, a tab hidden for 5000 ms with a discard threshold of 1000 ms is discarded, though 5000
// is below 20000.
void TestLifecycle::engineRecommendationBoundsEachStep_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<State>("recommended");
    QTest::addColumn<qint64>("hiddenMs");
    QTest::addColumn<qint64>("discardMs");
    QTest::addColumn<int>("next"); // a State, or kNoChange
    const qint64 freeze = 20000;
    const int frozen = int(State::Frozen);
    const int discarded = int(State::Discarded);
    QTest::newRow("engine wants it active")
        << State::Active << State::Active << qint64(999999) << qint64(60000) << kNoChange;
    QTest::newRow("not hidden long enough")
        << State::Active << State::Frozen << freeze - 1 << qint64(60000) << kNoChange;
    QTest::newRow("freezes at the threshold") << State::Active << State::Frozen << freeze << qint64(60000) << frozen;
    QTest::newRow("recommended frozen is never discarded")
        << State::Active << State::Frozen << qint64(999999) << qint64(60000) << frozen;
    QTest::newRow("frozen stays frozen below discard")
        << State::Frozen << State::Discarded << qint64(59999) << qint64(60000) << kNoChange;
    QTest::newRow("discards at the threshold")
        << State::Frozen << State::Discarded << qint64(60000) << qint64(60000) << discarded;
    QTest::newRow("active straight to discarded")
        << State::Active << State::Discarded << qint64(60000) << qint64(60000) << discarded;
    QTest::newRow("discard below freeze threshold")
        << State::Active << State::Discarded << qint64(5000) << qint64(1000) << discarded;
    QTest::newRow("between the thresholds freezes")
        << State::Active << State::Discarded << freeze << qint64(60000) << frozen;
    QTest::newRow("frozen and recommended frozen")
        << State::Frozen << State::Frozen << qint64(999999) << qint64(60000) << kNoChange;
    QTest::newRow("discarded stays") << State::Discarded << State::Discarded << qint64(999999) << qint64(60000)
                                     << kNoChange;
}

void TestLifecycle::engineRecommendationBoundsEachStep()
{
    QFETCH(State, state);
    QFETCH(State, recommended);
    QFETCH(qint64, hiddenMs);
    QFETCH(qint64, discardMs);
    QFETCH(int, next);
    // The arguments are the current state, the recommended state, the hidden time, the freeze
    // threshold and the discard threshold; an empty result means no change.
    const std::optional<State> result = TabLifecycle::nextState(state, recommended, hiddenMs, 20000, discardMs);
    QCOMPARE(result ? int(*result) : kNoChange, next);
}

void TestLifecycle::hiddenTabsFreezeThenDiscard()
{
    std::unique_ptr<MainWindow> w = openWindow(true, 2);
    QVERIFY(w);
    QWebEngineView* hidden = viewAt(*w, 0);
    QWebEngineView* current = w->currentView();
    // A tab at index 0 that is not a web view shifts the views to indexes 1 and 2 and checks that
    // such tabs are skipped.
    auto* other = new QWidget;
    other->setObjectName(QStringLiteral("settingsPage"));
    w->tabWidget()->insertTab(0, other, QStringLiteral("Settings"));
    QVERIFY(engineRecommends(hidden, State::Frozen));

    // Thresholds of 1000000 ms mean that the passes can only stamp.
    setThresholds("1000000", "1000000");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    w->updateLifecycles();
    // Stamped at the first pass that sees it hidden; nothing else happens then.
    QVERIFY(hidden->property(kStamp).isValid());
    QVERIFY(hidden->property(kStamp).toLongLong() >= before);
    QCOMPARE(stateOf(hidden), State::Active);
    w->updateLifecycles();
    QCOMPARE(stateOf(hidden), State::Active);

    // Only the freeze threshold drops to 1 ms; the second pass shows that a frozen tab stays
    // frozen below the discard threshold.
    setThresholds("1", "1000000");
    QTest::qWait(5);
    w->updateLifecycles();
    QCOMPARE(stateOf(hidden), State::Frozen);
    w->updateLifecycles();
    QCOMPARE(stateOf(hidden), State::Frozen);

    // Discarding also needs the engine to recommend Discarded first.
    setThresholds("1", "1");
    QVERIFY(engineRecommends(hidden, State::Discarded));
    w->updateLifecycles();
    QCOMPARE(stateOf(hidden), State::Discarded);

    // Neither the current tab nor a tab that is no web view is ever touched.
    QVERIFY(!current->property(kStamp).isValid());
    QCOMPARE(stateOf(current), State::Active);
    QVERIFY(!other->property(kStamp).isValid());
}

void TestLifecycle::showingTabWakesIt_data()
{
    QTest::addColumn<bool>("discard");
    QTest::newRow("frozen") << false;
    QTest::newRow("discarded") << true;
}

void TestLifecycle::showingTabWakesIt()
{
    QFETCH(bool, discard);
    std::unique_ptr<MainWindow> w = openWindow(true, 2);
    QVERIFY(w);
    QWebEngineView* first = viewAt(*w, 0);
    setThresholds("1", discard ? "1" : "1000000");
    QVERIFY(engineRecommends(first, State::Frozen));
    stampThenPass(*w);
    if (discard) {
        QVERIFY(engineRecommends(first, State::Discarded));
        w->updateLifecycles();
    }
    QCOMPARE(stateOf(first), discard ? State::Discarded : State::Frozen);

    // Making the tab current wakes it and clears its stamp at once, without any pass.
    w->tabWidget()->setCurrentIndex(0);
    QCOMPARE(stateOf(first), State::Active);
    QVERIFY(!first->property(kStamp).isValid());
    // A discarded page comes back by loading again.
    if (discard) QVERIFY(WebTest::waitForLoad(first));
    // The title shows it is the same page, reloaded after a discard.
    QCOMPARE(first->title(), QStringLiteral("page/0"));

    // Hidden again, its count starts anew at the next pass.
    w->tabWidget()->setCurrentIndex(1);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Hiding the tab sets no stamp; the next pass stamps it with a fresh time and does not act on
    // it yet.
    w->updateLifecycles();
    QVERIFY(first->property(kStamp).toLongLong() >= before);
    QCOMPARE(stateOf(first), State::Active);
}

void TestLifecycle::offModeTouchesNothing()
{
    std::unique_ptr<MainWindow> w = openWindow(false, 2);
    QVERIFY(w);
    QWebEngineView* hidden = viewAt(*w, 0);
    setThresholds("1", "1");
    QVERIFY(engineRecommends(hidden, State::Frozen));
    // Four passes with 1 ms thresholds neither stamp nor change the tab, and no lifecycle timer is
    // made.
    stampThenPass(*w);
    stampThenPass(*w);
    QVERIFY(!hidden->property(kStamp).isValid());
    QCOMPARE(stateOf(hidden), State::Active);
    QVERIFY(!w->findChild<QTimer*>(QStringLiteral("lifecycleTimer")));
}

void TestLifecycle::switchingOffWakesFrozenAndOnRestamps()
{
    std::unique_ptr<MainWindow> w = openWindow(true, 3);
    QVERIFY(w);
    QTabWidget* tabs = w->tabWidget();
    QWebEngineView* a = viewAt(*w, 0);
    QWebEngineView* b = viewAt(*w, 1);
    auto* timer = w->findChild<QTimer*>(QStringLiteral("lifecycleTimer"));
    QVERIFY(timer && timer->isActive());
    // In low-RAM mode the passes run every 5000 ms.
    QCOMPARE(timer->interval(), 5000);

    // a discarded, b frozen.
    setThresholds("1", "1000000");
    QVERIFY(engineRecommends(a, State::Frozen));
    QVERIFY(engineRecommends(b, State::Frozen));
    stampThenPass(*w);
    QCOMPARE(stateOf(a), State::Frozen);
    QCOMPARE(stateOf(b), State::Frozen);
    // Showing b and then leaving it wakes b and clears its stamp, while a keeps its older stamp.
    // The next two passes then discard a and freeze b again.
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(2);
    setThresholds("1", "1");
    QVERIFY(engineRecommends(a, State::Discarded));
    QVERIFY(engineRecommends(b, State::Frozen));
    stampThenPass(*w);
    QCOMPARE(stateOf(a), State::Discarded);
    QCOMPARE(stateOf(b), State::Frozen);

    // Switching off stops the timer but keeps the same object, wakes frozen b and clears every
    // stamp, while discarded a stays discarded.
    setLowRam(*w, false);
    QVERIFY(!timer->isActive());
    QCOMPARE(w->findChild<QTimer*>(QStringLiteral("lifecycleTimer")), timer);
    QCOMPARE(stateOf(b), State::Active);
    QCOMPARE(stateOf(a), State::Discarded);
    QVERIFY(!a->property(kStamp).isValid());
    QVERIFY(!b->property(kStamp).isValid());

    // Back on: one pass at once stamps every hidden tab and changes nothing else.
    QVERIFY(engineRecommends(b, State::Frozen));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Switching on starts the same timer again and runs one pass at once; it only stamps, even
    // though b is recommended Frozen.
    setLowRam(*w, true);
    QVERIFY(timer->isActive());
    QCOMPARE(w->findChildren<QTimer*>(QStringLiteral("lifecycleTimer")).size(), 1);
    QVERIFY(a->property(kStamp).toLongLong() >= before);
    QVERIFY(b->property(kStamp).toLongLong() >= before);
    QCOMPARE(stateOf(b), State::Active);
    QCOMPARE(stateOf(a), State::Discarded);
}

void TestLifecycle::timerRunsThePasses()
{
    std::unique_ptr<MainWindow> w = openWindow(true, 2);
    QVERIFY(w);
    QWebEngineView* hidden = viewAt(*w, 0);
    setThresholds("1", "1000000");
    QVERIFY(engineRecommends(hidden, State::Frozen));
    auto* timer = w->findChild<QTimer*>(QStringLiteral("lifecycleTimer"));
    QVERIFY(timer);
    // With a 20 ms interval the timer alone freezes the tab within QTRY's wait, with no manual
    // passes.
    timer->setInterval(20);
    QTRY_COMPARE(stateOf(hidden), State::Frozen);
}

VESK_WEBTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
