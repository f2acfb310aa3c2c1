#pragma once

#include <QSet>
#include <QString>

// How a download is named on disk and shown in its row. The name comes from the
// web server, so it is cleaned before the engine may write under it.
namespace DownloadFiles {

// The row's progress: whole percent of a known size, else whole kibibytes
// (a size of 0 or less is unknown).
QString progressText(qint64 received, qint64 total);

// The server's suggested name as one plain, visible file name: separators become
// "_", control characters go, leading dots and blanks go; nothing left gives
// "download".
QString safeName(const QString& suggested);

// `name`, or "stem (n).ext" with the smallest n from 1, so that no file, folder
// or link in `dir` and no absolute path in `taken` has it.
QString unusedName(const QString& dir, const QString& name, const QSet<QString>& taken);

} // namespace DownloadFiles
