/*
 * Prepares private home, cache, temp and runtime folders for a program under test. It writes that
 * program's settings file with owner-only folders and file, and builds an environment that points
 * it at those folders and at a local proxy. It can also list a folder tree with each entry's
 * permissions for comparison.
 */
#include "freshsession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>

#include <sys/stat.h>

FreshSession::FreshSession()
{
    for (const QString& dir : QStringList{home(), cacheHome(), tempDir(), runtimeDir()})
        QDir().mkpath(dir);
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
}

bool FreshSession::writeSettings(const QVariantMap& values) const
{
    const QString dir = QFileInfo(settingsFile()).absolutePath();
    if (!QDir().mkpath(dir)) return false;
    // Both the .config folder and the settings folder become owner-only before anything is written
    // into them.
    for (const QString& d : QStringList{home() + QStringLiteral("/.config"), dir})
        ::chmod(QFile::encodeName(d).constData(), 0700);
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError) return false;
    }
    return QFile::setPermissions(settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QProcessEnvironment FreshSession::environment(quint16 proxyPort, bool withGpu) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("TMPDIR"), tempDir());
    // Without these, the program falls back to the default config and data folders under the new
    // HOME.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    QString flags = env.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (withGpu) flags.remove(QStringLiteral("--disable-gpu"));
    flags += QStringLiteral(" --proxy-server=http://127.0.0.1:%1 --ignore-certificate-errors").arg(proxyPort);
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), flags.simplified());
    return env;
}

QStringList FreshSession::listing(const QString& dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {
        };
        // lstat does not follow links, so a link reports its own mode. An entry that vanished
        // since it was listed is skipped.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        const char* kind = S_ISLNK(st.st_mode) ? " link" : "";
        // Each entry is its path relative to dir, then the permission bits as four octal digits,
        // so a private file reads "cache/x 0600" and a link gets " link" appended.
        entries << QStringLiteral("%1 %2%3").arg(path.mid(dir.size() + 1),
                                                 QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'),
                                                 QLatin1String(kind));
    }
    // Sorting makes the listing independent of directory order, so two listings can be compared
    // directly.
    entries.sort();
    return entries;
}
