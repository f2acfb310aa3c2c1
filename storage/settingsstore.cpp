#include "storage/settingsstore.h"

#include "browser/searchengine.h"
#include "storage/privatepaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The eleven plain switches, in the order they are stored.
struct BoolKey
{
    const char* key;
    bool VeskSettings::*field;
};

const BoolKey kBoolKeys[] = {
    {"savePasswords", &VeskSettings::savePasswords},     {"bookmarksEnabled", &VeskSettings::bookmarksEnabled},
    {"showBookmarksOnHome", &VeskSettings::showBookmarksOnHome},
    {"clearCookiesOnExit", &VeskSettings::clearCookiesOnExit},
    {"clearCacheOnExit", &VeskSettings::clearCacheOnExit}, {"blockPopups", &VeskSettings::blockPopups},
    {"keepLogins", &VeskSettings::keepLogins},           {"autofillLogins", &VeskSettings::autofillLogins},
    {"httpsOnly", &VeskSettings::httpsOnly},             {"veskFilter", &VeskSettings::veskFilter},
    {"ubolLists", &VeskSettings::ubolLists},
};

const char* const kRetiredKeys[] = {"useTorForAnon", "torHost", "torPort"};

QString downloadLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace

VeskSettings VeskSettings::defaults()
{
    VeskSettings s;
    s.searchTemplate = SearchEngine::ddgTemplate();
    s.downloadDir = downloadLocation();
    return s;
}

SettingsStore::SettingsStore()
    : QSettings(PrivatePaths::settingsFormat(), QSettings::UserScope, QStringLiteral("Vesk"),
                QStringLiteral("VeskBrowser")),
      sealedFile(PrivatePaths::dataDir() + QStringLiteral("/settings.bin"))
{
}

const QStringList& SettingsStore::sensitiveKeys()
{
    static const QStringList keys{QStringLiteral("filterExtra"), QStringLiteral("filterAllow"),
                                  QStringLiteral("searchTemplate"), QStringLiteral("searchEngine"),
                                  QStringLiteral("downloadDir")};
    return keys;
}

bool SettingsStore::hasSealed() const
{
    return QFileInfo::exists(sealedFile);
}

VeskSettings SettingsStore::load() const
{
    VeskSettings s = VeskSettings::defaults();
    for (const BoolKey& b : kBoolKeys)
        s.*b.field = value(QLatin1String(b.key), s.*b.field).toBool();

    s.sensitiveLocked = hasSealed();
    if (!s.sensitiveLocked) {
        s.filterExtra = value(QStringLiteral("filterExtra")).toString();
        s.filterAllow = value(QStringLiteral("filterAllow")).toString();
        s.searchTemplate = value(QStringLiteral("searchTemplate"), s.searchTemplate).toString();
        s.searchEngine = engineOrDetect(value(QStringLiteral("searchEngine")).toString(), s.searchTemplate);
        s.downloadDir = value(QStringLiteral("downloadDir"), s.downloadDir).toString();
    }

    s.language = value(QStringLiteral("language"), QStringLiteral("system")).toString();
    const QString theme = value(QStringLiteral("theme")).toString();
    s.theme = (theme == QLatin1String("system") || theme == QLatin1String("light")) ? theme : QStringLiteral("vesk");

    s.lowRamMode = value(QStringLiteral("lowRamMode"), false).toBool();
    s.extensionsOn = value(QStringLiteral("extensionsOn"), false).toBool();
    s.enabledExtensions = value(QStringLiteral("enabledExtensions")).toStringList();
    s.lockBookmarks = value(QStringLiteral("lockBookmarks"), true).toBool();
    // A hand-edited value that is not a number keeps the default rather than
    // reading as 0, which would switch auto-lock off.
    bool isNumber = false;
    const int minutes = value(QStringLiteral("autoLockMinutes"), 15).toInt(&isNumber);
    s.autoLockMinutes = isNumber ? qBound(0, minutes, 720) : 15;
    s.lockOnSleep = value(QStringLiteral("lockOnSleep"), true).toBool();

    if (!s.downloadDir.isEmpty()) QDir().mkpath(s.downloadDir);
    if (s.keepLogins) s.clearCookiesOnExit = false;
    return s;
}

void SettingsStore::save(const VeskSettings& s)
{
    for (const BoolKey& b : kBoolKeys)
        setValue(QLatin1String(b.key), s.*b.field);

    if (hasSealed() || s.sensitiveLocked) {
        for (const QString& key : sensitiveKeys())
            remove(key);
    } else {
        setValue(QStringLiteral("filterExtra"), s.filterExtra);
        setValue(QStringLiteral("filterAllow"), s.filterAllow);
        setValue(QStringLiteral("searchTemplate"), s.searchTemplate);
        setValue(QStringLiteral("searchEngine"), s.searchEngine);
        setValue(QStringLiteral("downloadDir"), s.downloadDir);
    }
    for (const char* key : kRetiredKeys)
        remove(QLatin1String(key));

    setValue(QStringLiteral("language"), s.language);
    setValue(QStringLiteral("theme"), s.theme);
    setValue(QStringLiteral("lowRamMode"), s.lowRamMode);
    setValue(QStringLiteral("extensionsOn"), s.extensionsOn);
    setValue(QStringLiteral("enabledExtensions"), s.enabledExtensions);
    setValue(QStringLiteral("lockBookmarks"), s.lockBookmarks);
    setValue(QStringLiteral("autoLockMinutes"), s.autoLockMinutes);
    setValue(QStringLiteral("lockOnSleep"), s.lockOnSleep);

    sync();
    PrivatePaths::restrictFile(fileName());
}
