#include "window/downloadfiles.h"

#include <QDir>
#include <QFileInfo>

namespace DownloadFiles {

QString progressText(qint64 received, qint64 total)
{
    if (total > 0) return QStringLiteral("%1%").arg(static_cast<int>(received * 100 / total));
    return QStringLiteral("%1 KB").arg(received / 1024);
}

QString safeName(const QString& suggested)
{
    QString name;
    name.reserve(suggested.size());
    for (const QChar c : suggested) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            name += QLatin1Char('_');
        else if (c.category() != QChar::Other_Control)
            name += c;
    }
    name = name.trimmed();
    // A leading dot would hide the file, and "." or ".." would name a folder.
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    name.remove(0, start);
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString unusedName(const QString& dir, const QString& name, const QSet<QString>& taken)
{
    const QDir folder(dir);
    const auto isFree = [&](const QString& candidate) {
        const QString path = folder.absoluteFilePath(candidate);
        const QFileInfo info(path);
        // A dangling link does not "exist", but writing to it would follow it.
        return !info.exists() && !info.isSymLink() && !taken.contains(path);
    };
    if (isFree(name)) return name;

    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.left(dot).endsWith(QLatin1String(".tar"), Qt::CaseInsensitive)) dot -= 4;
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), ext);
        if (isFree(candidate)) return candidate;
    }
}

} // namespace DownloadFiles
