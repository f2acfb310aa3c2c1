#pragma once

#include <QObject>
#include <QString>

class QProcess;

// One run of the Tor folder's update script. It belongs to the window, not to
// the settings page: the page is rebuilt on lock, theme and language changes,
// and a rebuilt page finds the script still running, or its result.
class TorUpdateRun : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Running, Succeeded, Failed };

    // The run kept by `owner` (the window), made on first use as its child.
    static TorUpdateRun* of(QObject* owner);

    State state() const { return current; }
    // Starts `bash script` from the folder above the script's; its output goes
    // to the terminal that started the browser. False while a run is under way.
    bool start(const QString& script);

Q_SIGNALS:
    void stateChanged(TorUpdateRun::State state);

private:
    explicit TorUpdateRun(QObject* owner);
    void finish(bool ok);

    State current = State::Idle;
    QProcess* process = nullptr;
};
