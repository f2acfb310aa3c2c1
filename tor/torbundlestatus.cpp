/*
 * Caches the Tor folder's integrity check and tor's version line, keyed by a cheap fingerprint of
 * the folder. snapshot() compares the current fingerprint with the one the cached result belongs
 * to. On a mismatch it starts the check on a worker thread and returns an empty snapshot. When the
 * check lands it stores the result and, if the check passed, runs tor --version under a timer.
 * Each finished step emits changed(), so the page asks again.
 */
#include "tor/torbundlestatus.h"

#include "tor/torlauncher.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

TorBundleStatus::TorBundleStatus(QObject* parent) : QObject(parent) {}

TorBundleStatus& TorBundleStatus::instance()
{
    // Owned by the application, so its process dies before the event loop does.
    static QPointer<TorBundleStatus> status;
    if (!status) status = new TorBundleStatus(QCoreApplication::instance());
    return *status;
}

QString TorBundleStatus::fingerprint()
{
    QString error;
    const QString dir = TorIntegrity::resolveTorDir(&error);
    // The error text is part of the fingerprint, so a new reason for finding no folder still
    // counts as a change.
    if (dir.isEmpty()) return QStringLiteral("none:") + error;
    QStringList lines;
    auto describe = [&lines](const QString& path) {
        struct stat st
        {
        };
        // lstat describes links themselves, not their targets, and an entry that vanished during
        // the walk becomes "path ?".
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            lines << path + QStringLiteral(" ?");
            return;
        }
        // One line per entry: path, mode, size, inode, then modification time in seconds and
        // nanoseconds.
        lines << QStringLiteral("%1 %2 %3 %4 %5.%6")
                     .arg(path)
                     .arg(st.st_mode)
                     .arg(st.st_size)
                     .arg(st.st_ino)
                     .arg(st.st_mtim.tv_sec)
                     .arg(st.st_mtim.tv_nsec);
    };
    describe(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        describe(it.next());
    // Sorting makes the text independent of the order the iterator returns entries in.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

TorBundleStatus::Snapshot TorBundleStatus::snapshot()
{
    const QString print = fingerprint();
    if (print == knownPrint && known.checked) {
        // A version that is still missing with no query running is asked for again.
        if (!known.versionKnown && !versionQuery) askVersion();
        return known;
    }
    if (!checking || print != runningPrint) startCheck(print);
    return Snapshot{};
}

void TorBundleStatus::startCheck(const QString& print)
{
    checking = true;
    runningPrint = print;
    // Shared between the worker lambda and the finished handler, so the result outlives whichever
    // of them ends first.
    auto result = std::make_shared<TorIntegrity::Result>();
    QThread* worker = QThread::create([result] { *result = TorIntegrity::verifyBundle(); });
    connect(worker, &QThread::finished, this, [this, worker, result, print] {
        worker->deleteLater();
        // A newer check of a changed folder is under way: this one is stale.
        if (print != runningPrint) return;
        checking = false;
        known = Snapshot{};
        known.checked = true;
        known.result = *result;
        knownPrint = print;
        // A version query begun for an earlier result is dropped before a new one starts.
        if (versionQuery) {
            versionQuery->disconnect(this);
            versionQuery->kill();
            versionQuery->deleteLater();
            versionQuery = nullptr;
        }
        if (known.result.status == TorIntegrity::Status::Passed) {
            askVersion();
        } else {
            // A failed check has no tor worth asking, so its description is shown as the version
            // text.
            known.versionKnown = true;
            known.versionText = TorIntegrity::describe(known.result);
        }
        Q_EMIT changed();
    });
    worker->start(QThread::LowPriority);
}

void TorBundleStatus::askVersion()
{
    // The folder passed its check a moment ago; run its tor, never another.
    versionQuery = new QProcess(this);
    versionQuery->setProcessEnvironment(torProcessEnvironment(known.result.dir));
    QProcess* query = versionQuery;
    connect(query, &QProcess::finished, this, [this, query] {
        // Signals from a query that has already been replaced are ignored.
        if (query != versionQuery) return;
        versionAnswered(QString::fromUtf8(query->readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed());
    });
    connect(query, &QProcess::errorOccurred, this, [this, query](QProcess::ProcessError error) {
        // Other errors are left to the finished signal or the timeout.
        if (query == versionQuery && error == QProcess::FailedToStart) versionAnswered(QString());
    });
    if (!versionTimeout) {
        versionTimeout = new QTimer(this);
        versionTimeout->setSingleShot(true);
        connect(versionTimeout, &QTimer::timeout, this, [this] {
            if (versionQuery) versionAnswered(QString());
        });
    }
    versionTimeout->start(kVersionWaitMs);
    query->start(known.result.torBinary, {QStringLiteral("--version")});
}

void TorBundleStatus::versionAnswered(const QString& firstLine)
{
    versionTimeout->stop();
    QProcess* query = versionQuery;
    versionQuery = nullptr;
    query->disconnect(this);
    // Kills a tor that had not answered when the timeout fired.
    if (query->state() != QProcess::NotRunning) query->kill();
    query->deleteLater();

    // For example, "<dir>\ntor: ?" when tor printed nothing, followed by the first baked line if
    // there is one.
    QString text = known.result.dir + QLatin1Char('\n') + (firstLine.isEmpty() ? QStringLiteral("tor: ?") : firstLine);
    const QString baked = TorIntegrity::bakedBundleInfo().section(QLatin1Char('\n'), 0, 0);
    if (!baked.isEmpty()) text += QLatin1Char('\n') + baked;
    known.versionKnown = true;
    known.versionText = text;
    Q_EMIT changed();
}
