/*
 * Emits idle when a single-shot timer runs out with no user input, and away on sleep, a session
 * lock or a screen saver turning on. The window arms the timer through restart. An
 * application-wide event filter re-arms it on input, at most about once a second. D-Bus signals
 * reach the three slots, which turn them into away.
 */
#include "window/autolock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace {

// Input re-arms the timer only once this many milliseconds have passed since the last re-arm, so a
// stream of mouse moves does not restart it on every event.
constexpr int kIdleRestartThrottleMs = 1000;

} // namespace

AutoLock::AutoLock(QObject* parent) : QObject(parent)
{
    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("idleTimer"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &AutoLock::idle);
    // The filter sits on the application itself, so input to any of its windows counts as
    // activity.
    QCoreApplication::instance()->installEventFilter(this);

    // The bus checks the sender against the current owner of login1, so no
    // other program on the bus can pose as it.
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        const QString login1 = QStringLiteral("org.freedesktop.login1");
        system.connect(login1, QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
        // An empty path listens for Lock from every login1 session object, not one particular
        // session.
        system.connect(login1, QString(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"),
                       this, SLOT(onSessionLock()));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        const std::pair<const char*, const char*> savers[] = {
            {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
            {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
            {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"}};
        // An empty service name accepts the signal from any sender on these paths. All three
        // screen saver paths are subscribed, and whichever one the desktop provides delivers
        // ActiveChanged.
        for (const auto& [path, interface] : savers)
            session.connect(QString(), QLatin1String(path), QLatin1String(interface), QStringLiteral("ActiveChanged"),
                            this, SLOT(onScreenLockChanged(bool)));
    }
}

AutoLock::~AutoLock()
{
    // The application object may already be gone when this object is destroyed, hence the check.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void AutoLock::restart(bool vaultOpen, int minutes)
{
    if (vaultOpen && minutes > 0) {
        // For example, 5 minutes gives 300000 ms.
        timer->setInterval(minutes * 60000);
        timer->start();
        clock.restart();
    } else {
        timer->stop();
    }
}

void AutoLock::stop()
{
    timer->stop();
}

bool AutoLock::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        // Only an armed timer is re-armed, so input never starts the count while the vault is
        // closed or the setting is zero. Input that comes within the throttle of the last re-arm
        // is ignored, so idle can fire up to about a second early.
        if (timer->isActive() && (!clock.isValid() || clock.elapsed() > kIdleRestartThrottleMs)) {
            clock.restart();
            timer->start();
        }
        break;
    default:
        break;
    }
    // The base call returns false, so every event still reaches its target; the filter only
    // watches.
    return QObject::eventFilter(object, event);
}

void AutoLock::onPrepareForSleep(bool start)
{
    // PrepareForSleep carries true before sleep and false on resume; only going to sleep counts.
    if (start) Q_EMIT away();
}

void AutoLock::onScreenLockChanged(bool active)
{
    if (active) Q_EMIT away();
}

void AutoLock::onSessionLock()
{
    Q_EMIT away();
}
