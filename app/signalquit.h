#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT (a logout, `kill`, a closed terminal,
// Ctrl+C) into an ordinary quit: the first one reaches the event loop as
// quitRequested(), a second one ends the process at once. One instance per
// process; keep it until the end of main, so that a signal during the clean-up
// after the event loop still waits for it.
class SignalQuit : public QObject
{
    Q_OBJECT
public:
    explicit SignalQuit(QObject* parent = nullptr);
    ~SignalQuit() override;

    // Sets the handlers again: the web engine resets these signals to their
    // defaults when it starts.
    void install();

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void onReadable();

    QSocketNotifier* notifier = nullptr;
};
