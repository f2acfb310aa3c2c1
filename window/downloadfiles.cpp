#include "window/downloadfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>

namespace DownloadFiles {

QString folder(const QString& setting)
{
    if (!setting.isEmpty() && QDir::isAbsolutePath(setting)) return setting;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : downloads;
}

QString folderForSaving(const QString& setting)
{
    const QString dir = folder(setting);
    // A folder that cannot be made fails the save itself, as the engine reports it.
    QDir().mkpath(dir);
    return dir;
}

QString progressText(qint64 received, qint64 total)
{
    if (total > 0) return QStringLiteral("%1%").arg(static_cast<int>(received * 100 / total));
    return QStringLiteral("%1 KB").arg(received / 1024);
}

QString safeName(const QString& suggested)
{
    std::u32string kept;
    kept.reserve(suggested.size());
    for (const uint c : suggested.toUcs4()) {
        if (c == '/' || c == '\\') {
            kept += U'_';
            continue;
        }
        // Letters that draw nothing: the Hangul fillers.
        if (c == 0x115f || c == 0x1160 || c == 0x3164 || c == 0xffa0) continue;
        switch (QChar::category(c)) {
        // Control and format characters, bidirectional overrides among them,
        // would make the row show another name than the file has:
        // "invoice\u202Efdp.exe" reads as "invoiceexe.pdf".
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            break;
        case QChar::Separator_Space:
            kept += U' ';
            break;
        default:
            kept += char32_t(c);
        }
    }
    QString name = QString::fromStdU32String(kept).trimmed();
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
