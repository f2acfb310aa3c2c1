#include "window/mainwindow.h"

#include "ui/i18n.h"
#include "ui/motion.h"
#include "window/downloadfiles.h"

#include <QDir>
#include <QListWidget>
#include <QWebEngineDownloadRequest>

namespace {

// The name is read anew each time: it is the one the engine writes under.
QString rowText(const QWebEngineDownloadRequest* request, const QString& status)
{
    return request->downloadFileName() + QStringLiteral(" · ") + status;
}

} // namespace

void MainWindow::handleDownload(QWebEngineDownloadRequest* request)
{
    if (!request) return;
    // Qt 6.4 asks again, with a new request of the same id, when it restarts a
    // broken transfer from the start: that is still the same download and row.
    const quint32 id = request->id();
    DownloadRow& download = downloads[id];
    download.request = request;
    download.target.clear();

    // The folder appears with the first file saved into it, not at start-up.
    QDir().mkpath(settings.downloadDir);
    request->setDownloadDirectory(settings.downloadDir);
    // The name is the web server's: keep it one visible file inside the folder, and
    // never let it replace a file there or one that another download is still writing.
    QSet<QString> taken;
    for (const DownloadRow& other : std::as_const(downloads))
        if (!other.target.isEmpty()) taken.insert(other.target);
    const QString dir = request->downloadDirectory();
    const QString name = DownloadFiles::unusedName(dir, DownloadFiles::safeName(request->downloadFileName()), taken);
    request->setDownloadFileName(name);
    download.target = QDir(dir).absoluteFilePath(name);
    request->accept();

    Motion::slideOpen(downloadBar, 140);
    const QString starting = rowText(request, I18n::tr(QStringLiteral("dl.starting")));
    if (download.row)
        download.row->setData(Qt::DisplayRole, starting);
    else
        download.row = new QListWidgetItem(starting, downloadList);
    QListWidgetItem* row = download.row;

    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, id, request, row] {
        // Once its outcome is shown the row keeps it: Qt 6.4 still reports bytes
        // after an interruption.
        const DownloadRow current = downloads.value(id);
        if (current.request != request || current.target.isEmpty()) return;
        const QString progress = DownloadFiles::progressText(request->receivedBytes(), request->totalBytes());
        row->setData(Qt::DisplayRole, rowText(request, progress));
    });
    const auto showOutcome = [this, id, request, row] {
        if (downloads.value(id).request != request) return;
        downloads[id].target.clear();
        QString status = I18n::tr(QStringLiteral("dl.done"));
        if (request->state() == QWebEngineDownloadRequest::DownloadCancelled)
            status = I18n::tr(QStringLiteral("dl.cancelled"));
        else if (request->state() == QWebEngineDownloadRequest::DownloadInterrupted)
            status = I18n::tr(QStringLiteral("dl.failed"));
        row->setData(Qt::DisplayRole, rowText(request, status));
    };
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [request, showOutcome] {
        if (request->isFinished()) showOutcome();
    });
    // Qt 6.4 leaves an interrupted download unfinished, since it could be resumed,
    // so only its state says that it has failed.
    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
            [showOutcome](QWebEngineDownloadRequest::DownloadState state) {
                if (state == QWebEngineDownloadRequest::DownloadInterrupted) showOutcome();
            });
}
