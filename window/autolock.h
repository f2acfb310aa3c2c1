#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

// Notices when the user is away from an open vault: no input anywhere in the
// application for the idle time, or the computer going to sleep, or the
// session or screen being locked (login1 and the screen savers on D-Bus).
// The window decides what to lock.
class AutoLock : public QObject
{
    Q_OBJECT
public:
    explicit AutoLock(QObject* parent);
    ~AutoLock() override;

    // Counts the idle time anew while the vault is open and `minutes` is above
    // zero; otherwise stops counting.
    void restart(bool vaultOpen, int minutes);
    void stop();

Q_SIGNALS:
    void idle();
    // The computer goes to sleep, or the session or screen is locked.
    void away();

public Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onScreenLockChanged(bool active);
    void onSessionLock();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QTimer* timer = nullptr;
    QElapsedTimer clock;
};
