/*
 * Keeps at most one run of an update script per owner object. of() finds the existing child by
 * object name or makes one, and start() launches bash on the script. Whether the process exits or
 * fails to start, the result goes through finish(), which turns it into Succeeded or Failed and
 * signals the change. Its Running check makes any second call do nothing.
 */
#include "tor/torupdaterun.h"

#include <QFileInfo>
#include <QProcess>

namespace {

const char kObjectName[] = "torUpdateRun";

} // namespace

TorUpdateRun::TorUpdateRun(QObject* owner) : QObject(owner)
{
    setObjectName(QLatin1String(kObjectName));
}

TorUpdateRun* TorUpdateRun::of(QObject* owner)
{
    // Only direct children are searched, so a run owned by a nested object is not found here.
    if (auto* run = owner->findChild<TorUpdateRun*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly)) return run;
    return new TorUpdateRun(owner);
}

bool TorUpdateRun::start(const QString& script)
{
    // A run that Succeeded or Failed may start again; only a running one refuses.
    if (current == State::Running || script.isEmpty()) return false;
    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // For example, a script at /opt/tor/bin/update.sh runs in /opt/tor/bin/.., the folder above
    // its own.
    process->setWorkingDirectory(QFileInfo(script).path() + QStringLiteral("/.."));
    connect(process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus exit) { finish(exit == QProcess::NormalExit && code == 0); });
    // Without bash no finished signal ever comes.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(false);
    });
    // Set before the process starts: a start failure, whenever it is reported, then finds the run
    // Running and ends it.
    current = State::Running;
    Q_EMIT stateChanged(current);
    process->start(QStringLiteral("bash"), {script});
    return true;
}

void TorUpdateRun::finish(bool ok)
{
    if (current != State::Running) return;
    // deleteLater rather than delete, because finish runs inside one of the process's own signals.
    process->deleteLater();
    process = nullptr;
    current = ok ? State::Succeeded : State::Failed;
    Q_EMIT stateChanged(current);
}
