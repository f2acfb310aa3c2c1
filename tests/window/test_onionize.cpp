// Onionize from both ends of the window: a normal window checks the Tor folder
// and the SOCKS port, then starts a separate Onionize process (here a stand-in
// records it); an anonymous or Onionize window turns Onionize off by closing.

#include "window/mainwindow.h"

#include "tor/torintegrity.h"
#include "ui/i18n.h"

#include "../support/modalanswers.h"
#include "../support/showntext.h"
#include "../support/torfixture.h"
#include "../support/webtestmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWebEngineView>

using TorFixture::EnvGuard;
using TorFixture::ProcessStopper;

namespace {

// One detached start the window asked for, kept so the tests can check the program, arguments and
// environment without a second process ever running.
struct Start
{
    QString program;
    QStringList arguments;
    QProcessEnvironment env;
};

} // namespace

class TestOnionize : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void startsTheOnionizeProcess();
    void failedStartIsReported();
    void refusesWithoutVerifiedTor_data();
    void refusesWithoutVerifiedTor();
    void folderNamesAreShownAsText();
    void turningOffClosesTheWindow_data();
    void turningOffClosesTheWindow();

private:
    void recordStarts(bool succeed);

    // Answers queued for the modal dialogs the window opens; cleanup fails the test when its
    // unexpected() list is not empty.
    ModalAnswers answers;
    QList<Start> starts;
};

void TestOnionize::initTestCase()
{
    // Every test copies or reads the built Tor bundle, so without one the whole class is skipped
    // rather than failing.
    if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
}

void TestOnionize::cleanup()
{
    MainWindow::setDetachedStart({});
    QVERIFY2(answers.unexpected().isEmpty(), qPrintable(answers.unexpected().join(QLatin1Char('\n'))));
    answers.clear();
    starts.clear();
}

void TestOnionize::recordStarts(bool succeed)
{
    MainWindow::setDetachedStart(
        [this, succeed](const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
            starts << Start{program, arguments, env};
            return succeed;
        });
}

void TestOnionize::startsTheOnionizeProcess()
{
    QTemporaryDir tmp;
    QVERIFY(TorFixture::copyBundle(tmp.path() + "/bundle"));
    // The trailing "/." leaves the path uncanonical on purpose, so the check of VESK_TOR_DIR below
    // proves the child gets the canonical folder.
    const EnvGuard dir("VESK_TOR_DIR", QFile::encodeName(tmp.path() + "/bundle/."));
    recordStarts(true);
    MainWindow w(false, false);
    w.show();
    QVERIFY(WebTest::waitForLoad(w.currentView()));

    // The new-tab page's switch asks the window, as a user's click does.
    WebTest::runJs(w.currentView()->page(), QStringLiteral("document.querySelector('.onion').click()"));
    // The click runs inside the page and reaches the window later, so the count is polled rather
    // than read at once.
    QTRY_COMPARE(starts.size(), 1);
    const Start& start = starts.first();
    // The window starts its own executable again, here the test binary, with the anonymous and Tor
    // flags.
    QCOMPARE(start.program, QCoreApplication::applicationFilePath());
    QCOMPARE(start.arguments, QStringList({"--anon", "--tor"}));
    // The child checks the very folder verified here, canonical, and searches alike.
    QCOMPARE(start.env.value("VESK_TOR_DIR"), QFileInfo(tmp.path() + "/bundle").canonicalFilePath());
    QCOMPARE(start.env.value("VESK_SEARCH"), w.searchTemplate());
    // The child's environment keeps HOME alongside the two variables set for it.
    QVERIFY(start.env.contains("HOME"));

    // The toolbar button does the same and stays unchecked in this window.
    auto* onion = w.findChild<QPushButton*>(QStringLiteral("onionBtn"));
    onion->click();
    // The toolbar button calls the window directly, so the second start is recorded before click()
    // returns.
    QCOMPARE(starts.size(), 2);
    QVERIFY(!onion->isChecked());
    QCOMPARE(w.tabWidget()->count(), 1);
    // A successful start shows no dialog at all.
    QVERIFY(answers.seen().isEmpty());
}

void TestOnionize::failedStartIsReported()
{
    recordStarts(false);
    MainWindow w(false, false);
    // The failed start must bring up exactly one box; an OK answer is queued for it before the
    // call.
    answers.push(ModalAnswers::ok());
    w.onionizeCurrentTab();
    QCOMPARE(starts.size(), 1);
    QCOMPARE(answers.seen(), QStringList("Onionize | Could not start the Onionize window (" +
                                         QCoreApplication::applicationFilePath() + ")."));
}

void TestOnionize::refusesWithoutVerifiedTor_data()
{
    QTest::addColumn<bool>("tampered");
    QTest::newRow("tampered bundle") << true;
    QTest::newRow("foreign port owner") << false;
}

void TestOnionize::refusesWithoutVerifiedTor()
{
    QFETCH(bool, tampered);
    QTemporaryDir tmp;
    const QString bundle = tmp.path() + "/bundle";
    QVERIFY(TorFixture::copyBundle(bundle));
    // With ten extra files the description is expected to end in "… and 2 more", i.e. it lists
    // eight problems and folds the rest into a count.
    const int extra = 10; // more problems than the box lists
    if (tampered) {
        for (int i = 0; i < extra; ++i) {
            QFile f(bundle + QStringLiteral("/extra%1").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    // For the port row a listener is started on 9250, which socksPortState must then report as
    // Foreign; the tampered row needs no listener.
    QProcess* python = tampered ? nullptr : TorFixture::startPythonListener(9250);
    QVERIFY(tampered || python);
    const ProcessStopper stopper{python};
    const EnvGuard dir("VESK_TOR_DIR", QFile::encodeName(bundle));

    // The expected detail is computed by the same TorIntegrity calls the window uses; for the port
    // row socksPortState writes its own text into detail.
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    QString detail = TorIntegrity::describe(result);
    if (!tampered)
        QCOMPARE(TorIntegrity::socksPortState(result, &detail), TorIntegrity::PortState::Foreign);
    else
        QVERIFY(detail.contains(QStringLiteral("… and %1 more").arg(extra - 8)));

    recordStarts(true);
    MainWindow w(false, false);
    w.show();
    QString title, text, informative;
    // The answer records the three texts of the box and accepts it, so the test can compare them
    // after the click returns.
    answers.push(ModalAnswers::run([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        box->accept();
    }));
    auto* onion = w.findChild<QPushButton*>(QStringLiteral("onionBtn"));
    onion->click();
    QVERIFY(starts.isEmpty());
    QCOMPARE(title, QStringLiteral("Onionize unavailable"));
    QCOMPARE(text, I18n::tr(tampered ? QStringLiteral("integrity.body") : QStringLiteral("integrity.port")));
    QCOMPARE(informative, detail);
    QVERIFY(!onion->isChecked());
    QCOMPARE(onion->text(), QStringLiteral("Onionize"));
}

void TestOnionize::folderNamesAreShownAsText()
{
    QTemporaryDir tmp;
    // A folder named like markup: the detail must hold the name verbatim, and ShownText shows
    // whether the box renders it as text.
    const QString bundle = tmp.path() + "/<b>x</b>";
    QVERIFY(QDir().mkpath(bundle));
    const EnvGuard dir("VESK_TOR_DIR", QFile::encodeName(bundle));
    const QString detail = TorIntegrity::describe(TorIntegrity::verifyBundle());
    QVERIFY(detail.contains("<b>x</b>:"));

    recordStarts(true);
    MainWindow w(false, false);
    QString shown;
    answers.push(ModalAnswers::run([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        shown = ShownText::informative(*box);
        box->accept();
    }));
    // Called directly, without showing the window, since only the refusal box is under test.
    w.onionizeCurrentTab();
    QCOMPARE(shown, detail);
    QVERIFY(starts.isEmpty());
}

void TestOnionize::turningOffClosesTheWindow_data()
{
    QTest::addColumn<bool>("tor");
    QTest::addColumn<int>("tabCount");
    QTest::addColumn<int>("answer"); // to the question; 0 when none is asked
    QTest::addColumn<bool>("closed");
    QTest::newRow("Onionize, one tab") << true << 1 << 0 << true;
    QTest::newRow("Onionize, two tabs, yes") << true << 2 << int(QMessageBox::Yes) << true;
    QTest::newRow("Onionize, two tabs, cancel") << true << 2 << int(QMessageBox::Cancel) << false;
    QTest::newRow("anonymous, one tab") << false << 1 << 0 << true;
    QTest::newRow("anonymous, three tabs, cancel") << false << 3 << int(QMessageBox::Cancel) << false;
}

void TestOnionize::turningOffClosesTheWindow()
{
    QFETCH(bool, tor);
    QFETCH(int, tabCount);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    recordStarts(true);
    // Anonymous windows, with tor true for the Onionize rows; none of them may start a process.
    MainWindow w(true, tor);
    w.show();
    for (int i = 1; i < tabCount; ++i)
        w.addTab(w.startPage());
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    // Only rows with more than one tab expect the question, and get the button to press.
    if (answer) answers.push(ModalAnswers::button(answer));

    // The switch on the page (shown on in these windows) asks to turn off.
    QCOMPARE(WebTest::runJs(view->page(), QStringLiteral("document.querySelector('.onion').className")).toString(),
             QStringLiteral("btn onion on"));
    WebTest::runJs(view->page(), QStringLiteral("document.querySelector('.onion').click()"));
    if (closed) {
        QTRY_VERIFY(!w.isVisible());
    } else {
        QTRY_COMPARE(answers.seen().size(), 1);
        // After the question is answered Cancel, a short wait checks that the window does not
        // close later.
        QTest::qWait(100);
        QVERIFY(w.isVisible());
    }
    QCOMPARE(answers.seen(), answer ? QStringList("Turn off Onionize? | This closes the Onionize window and its tabs.")
                                    : QStringList());
    QCOMPARE(w.tabWidget()->count(), tabCount);
    QVERIFY(starts.isEmpty());
}

VESK_WEBTEST_MAIN(TestOnionize)
#include "test_onionize.moc"
