#pragma once

#include <QObject>

class QTimer;
class QWidget;

// Coalesces the saves of a text field: the first change starts a wait, and
// when it ends one save covers every change made meanwhile, so typing saves at
// most once per interval. A watched widget losing the focus saves at once.
class SaveThrottle : public QObject
{
    Q_OBJECT
public:
    SaveThrottle(int intervalMs, QObject* parent);

    // A change that needs saving.
    void poke();
    // Saves a pending change now.
    void flush();
    bool isPending() const { return pending; }
    // Flushes when `widget` loses the keyboard focus.
    void watchFocus(QWidget* widget);

Q_SIGNALS:
    void due();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QTimer* timer;
    bool pending = false;
};
