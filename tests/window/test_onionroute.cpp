// The onion route popup and the Onionize status line: what the panel shows for
// each state of the exit check and the circuit, when it checks again, and how
// the window's probe retries before it reports a failure.

#include "window/mainwindow.h"

#include "tor/torexitprobe.h"
#include "ui/i18n.h"
#include "window/onionroutepanel.h"
#include "window/routeview.h"

#include "../support/showntext.h"
#include "../support/testenv.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWebEngineView>

using TorControl::Circuit;
using TorControl::Failure;
using TorControl::Hop;
using TorControl::Pick;

// Registered so the data columns below can carry these types.
Q_DECLARE_METATYPE(TorExitInfo)
Q_DECLARE_METATYPE(TorControl::Circuit)

namespace {

QString i18n(const char* key)
{
    return I18n::tr(QLatin1String(key));
}

// The fingerprint is 40 copies of fill; rows with no nickname expect "$" and its first eight
// characters, e.g. "$CCCCCCCC".
Hop hop(const QString& nickname, const QString& address, const QString& country, char fill = 'A')
{
    return Hop{QString(40, QLatin1Char(fill)), nickname, address, country};
}

// A known circuit with a fixed id, stamped with the current time.
Circuit circuit(Pick pick, const QList<Hop>& hops, const QString& target = QString())
{
    Circuit c;
    c.known = true;
    c.pick = pick;
    c.id = QStringLiteral("7");
    c.target = target;
    c.hops = hops;
    c.at = QDateTime::currentDateTime();
    return c;
}

// A circuit that is not known, carrying only why and a short error.
Circuit unknown(Failure failure)
{
    Circuit c;
    c.failure = failure;
    c.error = QStringLiteral("no");
    c.at = QDateTime::currentDateTime();
    return c;
}

// The timestamp is always set, which is what showsTheRoute uses to tell a real check from the
// default TorExitInfo().
TorExitInfo exitInfo(bool answered, bool isTor, const QString& ip, const QString& error = QString())
{
    TorExitInfo info;
    info.answered = answered;
    info.isTor = isTor;
    info.ip = ip;
    info.error = error;
    info.at = QDateTime::currentDateTime();
    return info;
}

} // namespace

class TestOnionRoute : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void showsTheRoute_data();
    void showsTheRoute();
    void popupClosesOnSecondClickAndChecksWhenStale();
    void directRouteOfAnAnonymousWindow();
    void probeRetriesBeforeItReportsAFailure();
};

void TestOnionRoute::initTestCase()
{
    // Nothing listens on Tor's port here: every exit probe of an Onionize window is refused.
    TorExitProbe::setServiceRootsForTests(QUrl(QStringLiteral("http://check.test/")),
                                          QUrl(QStringLiteral("http://onionoo.test/")));
}

void TestOnionRoute::showsTheRoute_data()
{
    QTest::addColumn<TorExitInfo>("exit");
    QTest::addColumn<TorControl::Circuit>("circuit");
    QTest::addColumn<QStringList>("details"); // guard, middle, exit
    // One letter per node from "you" to the site, e.g. "sddds" for solid ends and three dashed
    // relays.
    QTest::addColumn<QString>("outlines");    // solid (s) or dashed (d), five nodes
    QTest::addColumn<bool>("flowing");
    QTest::addColumn<QString>("note");

    // Notes embed the check time as hours and minutes, so the expected strings are built from the
    // current time.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    const QString guardD = i18n("route.guard.d") + '\n';
    const QString middleD = i18n("route.middle.d") + '\n';
    const QString sep = QStringLiteral("  ·  ");

    // With nothing known, every relay detail says it is still reading and the route does not flow.
    QTest::newRow("nothing known yet") << TorExitInfo() << Circuit()
                                       << QStringList{guardD + i18n("route.reading"), middleD + i18n("route.reading"),
                                                      i18n("route.exit.checking")}
                                       << "sddds" << false << i18n("route.note");

    TorExitInfo confirmed = exitInfo(true, true, "198.51.100.7");
    confirmed.nickname = "farexit";
    confirmed.country = "Iceland";
    confirmed.asName = "Example Networks";
    const QString noSocket = i18n("route.unknown.nosocket");
    // Only the exit is confirmed, so it alone among the relays turns solid and the note leads with
    // the check time.
    QTest::newRow("control port unreachable, exit confirmed")
        << confirmed << unknown(Failure::NoSocket)
        << QStringList{guardD + noSocket, middleD + noSocket,
                       "198.51.100.7" + sep + "farexit" + sep + "Iceland\nExample Networks"}
        << "sddss" << true << i18n("route.checked").arg(now) + ' ' + i18n("route.note");

    QTest::newRow("no circuit yet, exit not a Tor exit")
        << exitInfo(true, false, "192.0.2.1") << unknown(Failure::NoCircuit)
        << QStringList{guardD + i18n("route.unknown.nocircuit"), middleD + i18n("route.unknown.nocircuit"),
                       i18n("route.exit.nottor")}
        << "sddds" << false << i18n("route.note");

    // The middle hop has no nickname and is shown by fingerprint; the target "site.test:443" is
    // named without its port.
    QTest::newRow("stream circuit, exit matches the check")
        << exitInfo(true, true, "203.0.113.5")
        << circuit(Pick::Stream,
                   {hop("guardian", "192.0.2.10", "DE"), hop("", "192.0.2.20", "", 'C'),
                    hop("lastone", "203.0.113.5", "NL")},
                   "site.test:443")
        << QStringList{guardD + "guardian" + sep + "192.0.2.10" + sep + "DE",
                       middleD + "$CCCCCCCC" + sep + "192.0.2.20",
                       "lastone" + sep + "203.0.113.5" + sep + "NL\n" + i18n("route.exit.checkmatch")}
        << "sssss" << true << i18n("route.pick.stream").arg("site.test") + ' ' + i18n("route.note.ctl").arg(now);

    Circuit twoHops = circuit(Pick::Newest, {hop("g1", "192.0.2.1", ""), hop("", "192.0.2.9", "", 'E')});
    // One extra leg yields a conflux count of 2, so the count includes the main circuit; the
    // middle line is empty before its leg.
    twoHops.legs = {{hop("g2", "192.0.2.2", ""), hop("m2", "192.0.2.3", ""), hop("", "192.0.2.9", "", 'E')}};
    QTest::newRow("two hops with a conflux leg, exit seen elsewhere, check failed")
        << exitInfo(false, false, "", "Connection refused") << twoHops
        << QStringList{guardD + "g1" + sep + "192.0.2.1\n" + i18n("route.leg").arg("g2" + sep + "192.0.2.2"),
                       middleD + '\n' + i18n("route.leg").arg("m2" + sep + "192.0.2.3"),
                       "$EEEEEEEE" + sep + "192.0.2.9\n" + i18n("route.exit.fail") + " (Connection refused)"}
        << "sssss" << true
        << i18n("route.pick.newest") + ' ' + i18n("route.conflux").arg(2) + ' ' + i18n("route.note.ctl").arg(now);

    // Names from Tor are data, never markup.
    QTest::newRow("stream target and nickname named like markup")
        << exitInfo(true, true, "203.0.113.5")
        << circuit(Pick::Stream,
                   {hop("<b>g</b>", "192.0.2.10", ""), hop("m", "192.0.2.20", ""), hop("e", "203.0.113.5", "")},
                   "<i>x</i>.test:443")
        << QStringList{guardD + "<b>g</b>" + sep + "192.0.2.10", middleD + "m" + sep + "192.0.2.20",
                       "e" + sep + "203.0.113.5\n" + i18n("route.exit.checkmatch")}
        << "sssss" << true << i18n("route.pick.stream").arg("<i>x</i>.test") + ' ' + i18n("route.note.ctl").arg(now);

    // The check saw a different address than the circuit's exit, and the exit detail names the
    // checked one.
    QTest::newRow("exit seen at another address")
        << exitInfo(true, true, "203.0.113.99")
        << circuit(Pick::ExitMatch, {hop("a", "192.0.2.1", ""), hop("b", "192.0.2.2", ""), hop("c", "203.0.113.5", "")})
        << QStringList{guardD + "a" + sep + "192.0.2.1", middleD + "b" + sep + "192.0.2.2",
                       "c" + sep + "203.0.113.5\n" + i18n("route.exit.checkdiff").arg("203.0.113.99")}
        << "sssss" << true << i18n("route.pick.exit") + ' ' + i18n("route.note.ctl").arg(now);
}

void TestOnionRoute::showsTheRoute()
{
    QFETCH(TorExitInfo, exit);
    QFETCH(TorControl::Circuit, circuit);
    QFETCH(QStringList, details);
    QFETCH(QString, outlines);
    QFETCH(bool, flowing);
    QFETCH(QString, note);

    QWidget anchor;
    anchor.resize(200, 30);
    anchor.show();
    OnionRoutePanel panel(true, &anchor);
    // Exit info is only passed when it has a time, so the first row keeps the panel as if no check
    // had answered.
    if (exit.at.isValid()) panel.setExitInfo(exit);
    panel.setCircuit(circuit);
    panel.updateTexts();

    const QList<RouteView::Node> nodes = panel.routeView()->route();
    QCOMPARE(nodes.size(), 5);
    QStringList titles, shown;
    QString solid;
    for (const RouteView::Node& node : nodes) {
        titles << node.title;
        solid += node.solid ? 's' : 'd';
    }
    QCOMPARE(titles, QStringList({i18n("route.you"), i18n("route.guard"), i18n("route.middle"), i18n("route.exit"),
                                  i18n("route.site")}));
    QCOMPARE(QStringList({nodes[1].detail, nodes[2].detail, nodes[3].detail}), details);
    QCOMPARE(nodes[0].detail, i18n("route.you.d"));
    QCOMPARE(nodes[4].detail, i18n("route.site.d"));
    QCOMPARE(solid, outlines);
    // In every row only the exit node is lit.
    QVERIFY(nodes[3].lit && !nodes[0].lit && !nodes[1].lit && !nodes[2].lit && !nodes[4].lit);
    QCOMPARE(panel.routeView()->isFlowing(), flowing);
    QCOMPARE(panel.routeView()->isPulsing(), !exit.at.isValid());
    QCOMPARE(panel.noteLabel()->text(), note);
    // ShownText must match the raw text, which in the markup row proves names are shown as plain
    // text.
    QCOMPARE(ShownText::of(panel.noteLabel()), note);

    panel.popupBelow(&anchor);
    QTest::qWait(250); // the fade-in
    // Runs of non-word characters become dashes, e.g. "nothing known yet" gives
    // route-nothing-known-yet.png.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    QVERIFY(panel.grab().save(TestEnv::artifactsDir() + "/route-" + name + ".png"));
}

void TestOnionRoute::popupClosesOnSecondClickAndChecksWhenStale()
{
    MainWindow w(true, true);
    w.show();
    auto* onion = w.findChild<QPushButton*>(QStringLiteral("onionBtn"));
    onion->click();
    OnionRoutePanel* panel = w.onionRoutePanel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    // The popup's right edge must not pass the right edge of the onion button it drops from.
    QVERIFY(panel->x() + panel->width() <= onion->mapToGlobal(QPoint(onion->width(), 0)).x());
    QVERIFY(buttonWithText(panel, i18n("route.refresh"))->isVisible());

    w.showOnionRoute(); // the click that closes the popup
    QVERIFY(!panel->isVisible());
    // The same click also reaches the button after the popup closed; it must not reopen it at
    // once.
    w.showOnionRoute(); // ... arrives at the button too: no reopening
    QVERIFY(!panel->isVisible());
    // After 300 ms the button opens the popup again as usual.
    QTest::qWait(300);
    w.showOnionRoute();
    QVERIFY(panel->isVisible());
    panel->hide();

    // A check younger than a minute is shown as it is; an older one is redone,
    // and "Check again" waits for its result.
    OnionRoutePanel own(true, &w);
    int refreshes = 0;
    // Counts the refreshes the panel asks for instead of running a real probe.
    own.onRefresh = [&refreshes] { ++refreshes; };
    TorExitInfo recent = exitInfo(true, true, "198.51.100.7");
    recent.at = QDateTime::currentDateTime().addSecs(-30);
    own.setExitInfo(recent);
    own.popupBelow(onion);
    QCOMPARE(refreshes, 0);
    own.hide();
    TorExitInfo old = recent;
    // A check 30 seconds old is shown as is; one 61 seconds old is past the minute and redone when
    // the popup opens.
    old.at = QDateTime::currentDateTime().addSecs(-61);
    own.setExitInfo(old);
    own.popupBelow(onion);
    QCOMPARE(refreshes, 1);
    QVERIFY(own.isExitBusy());
    QVERIFY(!buttonWithText(&own, i18n("route.refresh"))->isEnabled());
    QCOMPARE(own.routeView()->route().at(3).detail, i18n("route.exit.checking"));
    // While the check runs the button is disabled, so this click adds no second refresh.
    buttonWithText(&own, i18n("route.refresh"))->click();
    QCOMPARE(refreshes, 1);
    // A fresh result ends the busy state and enables the button again.
    own.setExitInfo(recent);
    QVERIFY(buttonWithText(&own, i18n("route.refresh"))->isEnabled());

    own.hide();

    // "Open check page" opens the check service in a new tab.
    const int tabs = w.tabWidget()->count();
    QTest::qWait(300);
    w.showOnionRoute();
    QVERIFY(panel->isVisible());
    // The check page opens in a new tab at the end and closes the popup.
    buttonWithText(panel, i18n("route.check"))->click();
    QVERIFY(!panel->isVisible());
    QCOMPARE(w.tabWidget()->count(), tabs + 1);
    auto* opened = qobject_cast<QWebEngineView*>(w.tabWidget()->widget(tabs));
    QVERIFY(opened);
    QTRY_COMPARE(opened->url(), QUrl(QStringLiteral("http://check.test/")));
}

void TestOnionRoute::directRouteOfAnAnonymousWindow()
{
    // An anonymous window without Tor shows a direct route of two nodes, with neither check button
    // visible.
    MainWindow w(true, false);
    w.show();
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    w.findChild<QPushButton*>(QStringLiteral("onionBtn"))->click();
    OnionRoutePanel* panel = w.onionRoutePanel();
    QVERIFY(panel && panel->isVisible());
    const QList<RouteView::Node> nodes = panel->routeView()->route();
    QCOMPARE(nodes.size(), 2);
    QCOMPARE(nodes[0].detail, i18n("route.direct.d"));
    QCOMPARE(nodes[1].detail, i18n("route.direct.site"));
    QVERIFY(!panel->routeView()->isAnimating());
    QCOMPARE(panel->noteLabel()->text(), i18n("route.direct.note"));
    QVERIFY(!buttonWithText(panel, i18n("route.refresh"))->isVisible());
    QVERIFY(!buttonWithText(panel, i18n("route.check"))->isVisible());

    // "Turn off Onionize" closes the window (one tab: without asking).
    buttonWithText(panel, i18n("route.off"))->click();
    QTRY_VERIFY(!w.isVisible());
}

void TestOnionRoute::probeRetriesBeforeItReportsAFailure()
{
    // Probes retry every 150 ms here; the delay is set back to 3000 at the end.
    MainWindow::setTorProbeRetryDelay(150);
    MainWindow w(true, true);
    w.show();
    QLabel* status = nullptr;
    // The status label is found by the checking text it shows at start.
    for (QLabel* label : w.findChildren<QLabel*>())
        if (label->text() == i18n("torbar.checking")) status = label;
    QVERIFY(status);
    // Ten refused probes, 150 ms apart: the first nine change nothing.
    QTest::qWait(900);
    QCOMPARE(status->text(), i18n("torbar.checking"));
    QTRY_VERIFY_WITH_TIMEOUT(status->text() != i18n("torbar.checking"), 10000);
    const QString failed = i18n("torbar.fail");
    // Only the part of the failure text before its "%1" is compared, since the reason filled in
    // varies.
    QVERIFY2(status->text().startsWith(failed.left(failed.indexOf(QLatin1String("%1")))), qPrintable(status->text()));
    // Longer than the template means the "%1" was replaced by a reason of more than two
    // characters.
    QVERIFY(status->text().length() > failed.length());
    MainWindow::setTorProbeRetryDelay(3000);
}

VESK_WEBTEST_MAIN(TestOnionRoute)
#include "test_onionroute.moc"
