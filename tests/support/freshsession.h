#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// The real executable as a new user first starts it: an empty home (the
// configuration and data folders default to it), and cache, runtime and
// temporary folders of its own. Pages reach made-up hosts through the test
// proxy on `proxyPort`, with its throw-away certificate accepted.
class FreshSession
{
public:
    FreshSession();

    bool isValid() const { return root.isValid(); }
    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString cacheHome() const { return root.filePath(QStringLiteral("cache")); }
    QString tempDir() const { return root.filePath(QStringLiteral("tmp")); }
    QString runtimeDir() const { return root.filePath(QStringLiteral("runtime")); }
    QString settingsFile() const { return home() + QStringLiteral("/.config/Vesk/VeskBrowser.conf"); }

    // Writes settings before the first start, private as the program keeps them.
    bool writeSettings(const QVariantMap& values) const;

    // `withGpu` drops the test suite's --disable-gpu, so the engine and Qt set
    // up their graphics (and caches) as on a desktop.
    QProcessEnvironment environment(quint16 proxyPort, bool withGpu = false) const;

    // Every entry below `dir` as "relative/path 0700" (octal permission bits),
    // sorted; links are listed as links, not followed.
    static QStringList listing(const QString& dir);

private:
    QTemporaryDir root;
};
