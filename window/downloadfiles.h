#pragma once

#include <QSet>
#include <QString>

// How a download is named on disk and shown in its row. The name comes from the
// web server, so it is cleaned before the engine may write under it.
namespace DownloadFiles {

// The folder downloads and prints are saved in: the setting when it is an
// absolute path, else (empty, or relative to whatever folder the process runs
// in) the user's Downloads folder. Nothing is created here.
QString folder(const QString& setting);

// `folder(setting)`, created when missing, for a file about to be saved.
QString folderForSaving(const QString& setting);

// The row's progress: whole percent of a known size, else whole kibibytes
// (a size of 0 or less is unknown).
QString progressText(qint64 received, qint64 total);

// The server's suggested name as one plain, visible file name: separators become
// "_", control and format characters (bidirectional ones included) and other
// invisible ones go, every blank becomes a plain space, leading dots and blanks go; nothing
// left gives "download".
QString safeName(const QString& suggested);

// `name`, or "stem (n).ext" with the smallest n from 1, so that no file, folder
// or link in `dir` and no absolute path in `taken` has it.
QString unusedName(const QString& dir, const QString& name, const QSet<QString>& taken);

} // namespace DownloadFiles
