#include "window/downloadbar.h"

#include "ui/i18n.h"
#include "ui/motion.h"
#include "window/dialogkit.h"
#include "window/downloadfiles.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>

namespace {

// The name is read anew each time: it is the one the engine writes under.
QString rowText(const QWebEngineDownloadRequest* request, const QString& status)
{
    return request->downloadFileName() + QStringLiteral(" · ") + status;
}

} // namespace

DownloadBar::DownloadBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("downloadBar"));
    // The window's sheet paints the bar's background by its name.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(I18n::tr(QStringLiteral("downloads")), this);
    title->setObjectName(QStringLiteral("dlTitle"));
    QPushButton* openBtn = DialogKit::namedButton(this, "dlOpen", "open.folder");
    QPushButton* hideBtn = DialogKit::namedButton(this, "dlHide", "hide");
    row->addWidget(title);
    row->addStretch();
    row->addWidget(openBtn);
    row->addWidget(hideBtn);
    column->addLayout(row);
    list = new QListWidget(this);
    list->setMaximumHeight(110);
    column->addWidget(list);
    hide();

    connect(openBtn, &QPushButton::clicked, this, &DownloadBar::openFolderRequested);
    connect(hideBtn, &QPushButton::clicked, this, [this] { Motion::slideClose(this, 140); });
}

void DownloadBar::add(QWebEngineDownloadRequest* request, const QString& folder)
{
    if (!request) return;
    // Qt 6.4 asks again, with a new request of the same id, when it restarts a
    // broken transfer from the start: that is still the same download and row.
    const quint32 id = request->id();
    Download& download = downloads[id];
    download.request = request;
    download.target.clear();

    request->setDownloadDirectory(folder);
    // The name is the web server's: keep it one visible file inside the folder, and
    // never let it replace a file there or one that another download is still writing.
    QSet<QString> taken;
    for (const Download& other : std::as_const(downloads))
        if (!other.target.isEmpty()) taken.insert(other.target);
    const QString dir = request->downloadDirectory();
    const QString name = DownloadFiles::unusedName(dir, DownloadFiles::safeName(request->downloadFileName()), taken);
    request->setDownloadFileName(name);
    download.target = QDir(dir).absoluteFilePath(name);
    request->accept();

    Motion::slideOpen(this, 140);
    const QString starting = rowText(request, I18n::tr(QStringLiteral("dl.starting")));
    if (download.row)
        download.row->setData(Qt::DisplayRole, starting);
    else
        download.row = new QListWidgetItem(starting, list);
    QListWidgetItem* row = download.row;

    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, id, request, row] {
        // Once its outcome is shown the row keeps it: Qt 6.4 still reports bytes
        // after an interruption.
        const Download current = downloads.value(id);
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

void DownloadBar::retranslate()
{
    DialogKit::retext(this, {{"dlTitle", "downloads"}, {"dlOpen", "open.folder"}, {"dlHide", "hide"}});
}
