// The vault gate and every way the window locks again: idle time, sleep,
// session lock and screen saver over a private D-Bus daemon that stands in
// for the system and session buses.

#include "storage/bookmarkstore.h"
#include "storage/passwordstore.h"
#include "window/autolock.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/privatebus.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

namespace {

// Master password that unlock() types; at 13 characters it passes the eight-character minimum, so
// the same helper creates the vault when none exists and opens it otherwise.
const QString kMaster = QStringLiteral("correct horse");

// Each D-Bus source lockSignals can emit; the three saver values differ only in object path and
// interface.
enum class Trigger { Sleep, SessionLock, FreedesktopSaver, ShortSaver, GnomeSaver };

} // namespace

// Lets QTest::addColumn<Trigger> and QFETCH store this enum in data rows.
Q_DECLARE_METATYPE(Trigger)

class TestVaultLock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void firstUseCreatesVaultWithLongEnoughPassword();
    void wrongOrCancelledPasswordLeavesVaultLocked();
    void lockSignals_data();
    void lockSignals();
    void interactiveLockClosesEverySecretWindow_data();
    void interactiveLockClosesEverySecretWindow();
    void lockWhileLockedLeavesPlainBookmarksOpen();
    void idleTimerFollowsSettingAndInput();
    void closingUnlockedWindowForgetsKeysSilently();
    void anonymousWindowNeverUnlocks();

public Q_SLOTS:
    // Counts Ping signals seen on either default test connection; sendAndSync compares it with the
    // count taken before sending.
    void onPing() { ++pings; }

private:
    // Queues the master password before calling the gate, because the gate shows its prompt
    // modally and ModalAnswers replies in queue order; returns the gate's result.
    bool unlock(MainWindow& w);
    // Sends a message and then a Ping from the same connection, returning true once both default
    // connections have received the Ping, or false on a failed send or a 5 s timeout.
    bool sendAndSync(QDBusConnection& sender, const QDBusMessage& message);

    // HTTP server on WebTest::proxyPort(); initTestCase routes the test pages onto it and the
    // sign-in case reads its request log.
    TestHttpServer proxy;
    // Scripted replies to the window's modal dialogs, used in order; seen() records each dialog as
    // "title | text".
    ModalAnswers answers;
    int pings = 0;
};

void TestVaultLock::initTestCase()
{
    // If the port cannot be taken, the whole test case stops here.
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    TestHttpServer::Response secret;
    secret.body = "<html><body>inside</body></html>";
    // Requiring basic credentials on /private makes loading it raise the window's sign-in dialog.
    secret.basicAuth = "alice:wonderland";
    proxy.route("site.test", "/private", secret);
    proxy.route("site.test", "/open", QByteArray("<html><body>open</body></html>"));
    // The test's own connections share the window's, so a ping sent after a
    // signal arrives after the window has seen that signal.
    QDBusConnection::systemBus().connect(QString(), QStringLiteral("/vesk/test"), QStringLiteral("vesk.Test"),
                                         QStringLiteral("Ping"), this, SLOT(onPing()));
    // Lock signals come from the system bus (login1) and the session bus (screen savers), so the
    // Ping is heard on both.
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/vesk/test"), QStringLiteral("vesk.Test"),
                                          QStringLiteral("Ping"), this, SLOT(onPing()));
}

void TestVaultLock::init()
{
    // Each test starts with no queued answers, an empty request log, no stored vault and bookmarks
    // enabled.
    answers.clear();
    proxy.clearLog();
    VaultFixture::resetData();
    VaultFixture::saveSettings([](VeskSettings& s) { s.bookmarksEnabled = true; });
}

bool TestVaultLock::unlock(MainWindow& w)
{
    answers.push(ModalAnswers::text(kMaster));
    return w.ensureVaultUnlocked();
}

bool TestVaultLock::sendAndSync(QDBusConnection& sender, const QDBusMessage& message)
{
    // Taken before sending, so only Pings caused by this call count.
    const int before = pings;
    if (!sender.send(message)) return false;
    // Sent on the same connection right after the message, so each listener gets the message
    // before the Ping.
    if (!sender.send(QDBusMessage::createSignal(QStringLiteral("/vesk/test"), QStringLiteral("vesk.Test"),
                                                QStringLiteral("Ping"))))
        return false;
    // Both test connections listen for the ping; wait for both copies.
    return QTest::qWaitFor([&] { return pings >= before + 2; }, 5000);
}

void TestVaultLock::firstUseCreatesVaultWithLongEnoughPassword()
{
    // First argument false gives the normal window; anonymousWindowNeverUnlocks passes true.
    MainWindow w(false, false);
    // Seven characters is one short of the minimum; the ok() answer dismisses the error message
    // that follows.
    answers.push(ModalAnswers::text(QStringLiteral("1234567")));
    answers.push(ModalAnswers::ok());
    QVERIFY(!w.ensureVaultUnlocked());
    QCOMPARE(answers.seen(),
             QStringList({QStringLiteral("Vault | Create a master password for the vault\nNew master password (at "
                                         "least 8 characters)"),
                          QStringLiteral("Vault | The master password needs at least 8 characters.")}));
    // A rejected password writes no vault file.
    QVERIFY(!QFile::exists(VaultFixture::vaultPath()));

    // Cleared so seen() counts only the second attempt.
    answers.clear();
    answers.push(ModalAnswers::text(QStringLiteral("12345678")));
    QVERIFY(w.ensureVaultUnlocked());
    QVERIFY(QFile::exists(VaultFixture::vaultPath()));
    QVERIFY(w.passwordStore().isUnlocked());
    // Unlocked: the gate answers without asking again.
    QVERIFY(w.ensureVaultUnlocked());
    // Creation took a single entry with no confirmation prompt, and the later gate call asked
    // nothing.
    QCOMPARE(answers.seen().size(), 1);
}

void TestVaultLock::wrongOrCancelledPasswordLeavesVaultLocked()
{
    {
        // The scope destroys the creator window while its vault file stays on disk for w.
        MainWindow creator(false, false);
        QVERIFY(unlock(creator));
    }
    MainWindow w(false, false);
    answers.clear();
    answers.push(ModalAnswers::cancel());
    QVERIFY(!w.ensureVaultUnlocked());
    // An empty entry is refused like a cancel.
    answers.push(ModalAnswers::text(QString()));
    QVERIFY(!w.ensureVaultUnlocked());
    answers.push(ModalAnswers::text(QStringLiteral("wrong password")));
    answers.push(ModalAnswers::ok());
    QVERIFY(!w.ensureVaultUnlocked());
    // Three prompts and one error message: only the wrong password produced a message, the cancel
    // and the empty entry did not.
    QCOMPARE(answers.seen().size(), 4);
    QCOMPARE(answers.seen().value(3), QStringLiteral("Vault | Wrong master password."));
    QVERIFY(!w.passwordStore().isUnlocked());
    // The right password still opens the vault after the failures.
    QVERIFY(unlock(w));
}

void TestVaultLock::lockSignals_data()
{
    QTest::addColumn<Trigger>("trigger");
    // The bool the signal carries (sleep starting, saver active); Lock sends none, so its rows
    // ignore it.
    QTest::addColumn<bool>("argument");
    // Chooses which connection sends: the owner of the login1 name or the impostor.
    QTest::addColumn<bool>("fromOwner");
    QTest::addColumn<bool>("lockOnSleep");
    QTest::addColumn<bool>("locks");
    QTest::newRow("sleep from login1") << Trigger::Sleep << true << true << true << true;
    QTest::newRow("resume from login1") << Trigger::Sleep << false << true << true << false;
    QTest::newRow("sleep from an impostor") << Trigger::Sleep << true << false << true << false;
    QTest::newRow("sleep with lockOnSleep off") << Trigger::Sleep << true << true << false << false;
    QTest::newRow("session lock from login1") << Trigger::SessionLock << true << true << true << true;
    QTest::newRow("session lock from an impostor") << Trigger::SessionLock << true << false << true << false;
    // Saver rows come from the impostor yet still lock, so screen-saver signals lock whatever
    // their sender.
    QTest::newRow("freedesktop saver on") << Trigger::FreedesktopSaver << true << false << true << true;
    QTest::newRow("freedesktop saver off") << Trigger::FreedesktopSaver << false << false << true << false;
    QTest::newRow("short-path saver on") << Trigger::ShortSaver << true << false << true << true;
    QTest::newRow("gnome saver on") << Trigger::GnomeSaver << true << false << true << true;
    // lockOnSleep also gates the screen saver, not only sleep.
    QTest::newRow("gnome saver on, lockOnSleep off") << Trigger::GnomeSaver << true << false << false << false;
}

void TestVaultLock::lockSignals()
{
    QFETCH(Trigger, trigger);
    QFETCH(bool, argument);
    QFETCH(bool, fromOwner);
    QFETCH(bool, lockOnSleep);
    QFETCH(bool, locks);
    // Saved before the window is built, which is when the window reads them.
    VaultFixture::saveSettings([&](VeskSettings& s) {
        s.bookmarksEnabled = true;
        s.lockOnSleep = lockOnSleep;
    });

    // login1 is owned by one connection; the impostor sends the same signals.
    const QString address = QString::fromUtf8(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"));
    // Named connections, separate from the default ones, so they can be torn down by name at the
    // end of each row.
    QDBusConnection owner = QDBusConnection::connectToBus(address, QStringLiteral("login1-owner"));
    QDBusConnection impostor = QDBusConnection::connectToBus(address, QStringLiteral("impostor"));
    QVERIFY(owner.isConnected() && impostor.isConnected());
    // Only a signal whose sender owns this name should lock, as the impostor rows expect.
    QVERIFY(owner.registerService(QStringLiteral("org.freedesktop.login1")));

    MainWindow w(false, false);
    QVERIFY(unlock(w));
    // Before any signal the bookmarks are open and encrypted, so a lock has something to close.
    QVERIFY(!w.bookmarkStore().isLocked());
    QVERIFY(w.bookmarkStore().isEncrypted());

    QDBusMessage signal;
    switch (trigger) {
    case Trigger::Sleep:
        signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                            QStringLiteral("org.freedesktop.login1.Manager"),
                                            QStringLiteral("PrepareForSleep"));
        signal << argument;
        break;
    case Trigger::SessionLock:
        signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1/session/_31"),
                                            QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"));
        break;
    case Trigger::FreedesktopSaver:
    case Trigger::ShortSaver:
    case Trigger::GnomeSaver: {
        const bool gnome = trigger == Trigger::GnomeSaver;
        const QString path = gnome                            ? QStringLiteral("/org/gnome/ScreenSaver")
                             : trigger == Trigger::ShortSaver ? QStringLiteral("/ScreenSaver")
                                                              : QStringLiteral("/org/freedesktop/ScreenSaver");
        signal = QDBusMessage::createSignal(
            path, gnome ? QStringLiteral("org.gnome.ScreenSaver") : QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("ActiveChanged"));
        signal << argument;
        break;
    }
    }
    // Owner and impostor send the same message; only the sender differs.
    QVERIFY(sendAndSync(fromOwner ? owner : impostor, signal));
    // Gives any lock work queued by the signal time to run.
    QTest::qWait(50);
    QCOMPARE(!w.passwordStore().isUnlocked(), locks);
    QCOMPARE(w.bookmarkStore().isLocked(), locks);
    // Releases the name and both connections so the next row can register and connect under the
    // same names.
    QVERIFY(owner.unregisterService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection::disconnectFromBus(QStringLiteral("login1-owner"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

void TestVaultLock::interactiveLockClosesEverySecretWindow_data()
{
    // Object name of the dialog expected to open; the "+prompt" suffix also opens the add prompt
    // inside the manager.
    QTest::addColumn<QString>("window");
    QTest::newRow("password manager") << "vaultDialog";
    QTest::newRow("password manager's add prompt") << "vaultDialog+prompt";
    QTest::newRow("bookmarks window") << "bookmarksDialog";
    QTest::newRow("sign-in dialog") << "signInDialog";
}

// With auto-lock at one minute the idle timer runs for a minute; here it is
// shortened so that the lock comes while the window is open.
void TestVaultLock::interactiveLockClosesEverySecretWindow()
{
    QFETCH(QString, window);
    VaultFixture::saveSettings([](VeskSettings& s) {
        s.bookmarksEnabled = true;
        s.autoLockMinutes = 1;
    });
    MainWindow w(false, false);
    w.show();
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    QVERIFY(unlock(w));
    auto* idle = w.findChild<QTimer*>(QStringLiteral("idleTimer"));
    QVERIFY(idle);
    QVERIFY(idle->isActive());
    // One minute from the setting, in milliseconds.
    QCOMPARE(idle->interval(), 60000);

    bool sawWindow = false;
    // Runs as the answer to the first dialog: records whether it is the expected one (the name
    // before '+'), then restarts the idle timer at 300 ms so the lock fires while the dialog is
    // open.
    auto shortenIdle = [&, idle](QWidget* dialog) {
        sawWindow = dialog->objectName() == window.section(QLatin1Char('+'), 0, 0);
        idle->start(300);
    };
    // Two answers are queued here: one for the manager, one for its add prompt.
    if (window == QLatin1String("vaultDialog+prompt")) {
        answers.push([&, shortenIdle](QWidget* dialog) {
            shortenIdle(dialog);
            // The add prompt is the manager's child; the lock must close it first.
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Add")) QTimer::singleShot(0, b, &QPushButton::click);
        });
        answers.push([](QWidget*) {}); // the host prompt stays open
    } else {
        answers.push(shortenIdle);
    }

    QElapsedTimer clock;
    clock.start();
    // These calls return only once their dialog has closed, which here is the lock's doing.
    if (window.startsWith(QLatin1String("vaultDialog"))) {
        w.showPasswordVault();
    } else if (window == QLatin1String("bookmarksDialog")) {
        w.showBookmarks();
    } else {
        // The engine's first step from the built-in page to a web site starts its
        // web side, which can take longer than the wait below on a busy machine.
        w.currentView()->load(QUrl(QStringLiteral("http://site.test/open")));
        QVERIFY(WebTest::waitForLoad(w.currentView()));
        w.currentView()->load(QUrl(QStringLiteral("http://site.test/private")));
        // Waits for the sign-in dialog to have appeared and then been closed by the lock.
        QVERIFY(QTest::qWaitFor([&] { return sawWindow && !w.findChild<QDialog*>(QStringLiteral("signInDialog")); },
                                15000));
    }
    QVERIFY(sawWindow);
    QVERIFY(clock.elapsed() < 40000); // well before the minute of the real setting
    QVERIFY(!w.passwordStore().isUnlocked());
    QVERIFY(w.bookmarkStore().isLocked());
    // The lock also stops the idle timer.
    QVERIFY(!idle->isActive());
    // Lets deferred closes finish before visibility is checked.
    QTest::qWait(100);
    for (QDialog* d : w.findChildren<QDialog*>())
        QVERIFY2(!d->isVisible(), qPrintable(d->objectName()));
    QVERIFY2(answers.unexpected().isEmpty(), qPrintable(answers.unexpected().join(QLatin1Char('\n'))));
    // Every queued answer was used, so in the prompt case both the manager and the add prompt
    // appeared.
    QCOMPARE(answers.pending(), 0);
    // A sign-in closed by the lock is cancelled, not sent with empty credentials.
    for (const TestHttpServer::Request& r : proxy.requests())
        QVERIFY(!r.headers.contains("authorization"));
}

void TestVaultLock::lockWhileLockedLeavesPlainBookmarksOpen()
{
    // Plain bookmarks and no vault: nothing to lock, so a sleep signal closes nothing.
    VaultFixture::saveSettings([](VeskSettings& s) {
        s.bookmarksEnabled = true;
        // Bookmarks stored without encryption, and no unlock is done, so nothing is open to lock.
        s.lockBookmarks = false;
    });
    MainWindow w(false, false);
    bool stillOpen = false;
    answers.push([&](QWidget* dialog) {
        // Calls the AutoLock slot by name, skipping D-Bus, while the bookmarks dialog is shown.
        QMetaObject::invokeMethod(w.findChild<AutoLock*>(), "onPrepareForSleep", Q_ARG(bool, true));
        // Checks 200 ms later whether the dialog survived, then accepts it so showBookmarks
        // returns.
        QTimer::singleShot(200, dialog, [&, dialog] {
            stillOpen = dialog->isVisible();
            static_cast<QDialog*>(dialog)->accept();
        });
    });
    w.showBookmarks();
    QVERIFY(stillOpen);
    // Opening plain bookmarks asked for no password.
    QCOMPARE(answers.seen().size(), 1);
}

void TestVaultLock::idleTimerFollowsSettingAndInput()
{
    // Zero minutes means no auto-lock: the idle timer exists but stays stopped after unlock.
    VaultFixture::saveSettings([](VeskSettings& s) { s.autoLockMinutes = 0; });
    {
        MainWindow never(false, false);
        QVERIFY(unlock(never));
        auto* idle = never.findChild<QTimer*>(QStringLiteral("idleTimer"));
        QVERIFY(idle);
        QVERIFY(!idle->isActive());
    }

    VaultFixture::saveSettings([](VeskSettings& s) { s.autoLockMinutes = 1; });
    MainWindow w(false, false);
    w.show();
    QVERIFY(unlock(w));
    auto* idle = w.findChild<QTimer*>(QStringLiteral("idleTimer"));
    // 1.5 s instead of a minute keeps the test short.
    idle->start(1500);
    // Continuous mouse movement keeps the vault open; the restarts are throttled.
    QElapsedTimer clock;
    clock.start();
    // 3.5 s of moves, more than twice the interval, so only the restarts explain the vault staying
    // open.
    while (clock.elapsed() < 3500) {
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sent to the QWindow, so the move takes the path real input takes.
        QApplication::sendEvent(w.windowHandle(), &move);
        QTest::qWait(100);
        QVERIFY(w.passwordStore().isUnlocked());
    }
    // Once the moves stop, the timer runs out and the vault locks.
    QVERIFY(QTest::qWaitFor([&] { return !w.passwordStore().isUnlocked(); }, 3000));
}

void TestVaultLock::closingUnlockedWindowForgetsKeysSilently()
{
    MainWindow w(false, false);
    w.show();
    QVERIFY(unlock(w));
    answers.clear();
    // Closing locks both stores without showing any dialog.
    w.close();
    QVERIFY(!w.passwordStore().isUnlocked());
    QVERIFY(w.bookmarkStore().isLocked());
    // Lets any deferred dialog appear before seen() is checked.
    QTest::qWait(100);
    QVERIFY(answers.seen().isEmpty());
}

void TestVaultLock::anonymousWindowNeverUnlocks()
{
    {
        MainWindow creator(false, false);
        QVERIFY(unlock(creator));
    }
    answers.clear();
    // Anonymous window, over the vault the creator left on disk.
    MainWindow w(true, false);
    QVERIFY(WebTest::waitForLoad(w.currentView()));
    // Every way into the vault is tried; none may show a prompt or unlock.
    QVERIFY(!w.ensureVaultUnlocked());
    QVERIFY(!w.unlockVault());
    w.showPasswordVault();
    w.showBookmarks();
    w.toggleBookmark();
    w.unlockFromPage();
    QTest::qWait(100);
    QVERIFY(answers.seen().isEmpty());
    // An anonymous window never creates an idle timer.
    QVERIFY(!w.findChild<QTimer*>(QStringLiteral("idleTimer")));
    QVERIFY(!w.passwordStore().isUnlocked());
}

int main(int argc, char** argv)
{
    // Started first so its bus addresses are in place before any connection is made.
    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "could not start a private dbus-daemon\n");
        // Without the daemon the D-Bus tests cannot run, so the program exits with failure.
        return 1;
    }
    WebTest::prepare();
    QApplication app(argc, argv);
    WebTest::nameApplication();
    TestVaultLock tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_vaultlock.moc"
