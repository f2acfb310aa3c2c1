#pragma once

#include <QString>
#include <QStringList>

// Every user setting with its default. Each field's settings key is its own name.
struct VeskSettings
{
    bool savePasswords = true;
    bool bookmarksEnabled = false;
    bool showBookmarksOnHome = true;
    bool clearCookiesOnExit = true;
    bool clearCacheOnExit = true;
    bool blockPopups = true;
    bool keepLogins = false;
    bool autofillLogins = true;
    bool httpsOnly = false;
    bool veskFilter = true;
    bool ubolLists = true;
    QString filterExtra;
    QString filterAllow;
    QString searchTemplate;
    QString searchEngine = QStringLiteral("ddg");
    QString downloadDir;
    QString language = QStringLiteral("system");
    QString theme = QStringLiteral("vesk");
    bool lowRamMode = false;
    bool extensionsOn = false;
    QStringList enabledExtensions;
    bool lockBookmarks = true;
    int autoLockMinutes = 15;
    bool lockOnSleep = true;
    // Not persisted: settings.bin exists and its key is unknown, so the five
    // sensitive fields hold placeholders that must never be saved.
    bool sensitiveLocked = false;

    // The defaults, with the template and download folder filled in.
    static VeskSettings defaults();
};
