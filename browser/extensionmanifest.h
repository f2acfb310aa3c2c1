#pragma once

#include "browser/extensionpattern.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One entry of content_scripts, with its file paths checked and made
// relative to the extension's folder.
struct ExtensionContentScript
{
    enum class RunAt { Start, End, Idle };
    QList<ExtensionPattern> matches;
    QList<ExtensionPattern> excludeMatches;
    QStringList js;
    QStringList css;
    RunAt runAt = RunAt::Idle;
    bool allFrames = false;
};

// What this program reads from an extension's manifest.json and _locales.
// A manifest is read field by field: a field of the wrong type, a pattern
// that is not one, or a path that leaves the folder is left out, and only a
// manifest without a usable name or version, or that is not JSON at all,
// gives an error.
struct ExtensionManifest
{
    // Plain English, for the engine's error(); empty when the manifest is usable.
    QString error;
    // The manifest as read, for chrome.runtime.getManifest().
    QJsonObject json;
    QString key;
    QString name; // __MSG_*__ resolved, control characters removed, length bounded
    QString description;
    QString version;
    QString defaultLocale;
    QString popup; // relative path of the toolbar action's page, or empty
    QList<ExtensionContentScript> contentScripts;
    bool background = false;
    QStringList permissions;
    // Globs of the files web pages may load (web_accessible_resources).
    QStringList webAccessible;
    // The messages of the chosen locale over those of the default one, by
    // lower-case name, each {"message": ..., "placeholders": {...}}.
    QJsonObject messages;

    static constexpr qint64 kMaxManifestBytes = 1024 * 1024;
    static constexpr qint64 kMaxMessagesBytes = 4 * 1024 * 1024;

    // Reads folder/manifest.json and the messages for uiLocale ("de_CH", "de").
    static ExtensionManifest read(const QString& folder, const QString& uiLocale);
    // The manifest's bytes alone; messages from `locales` (locale name → bytes of messages.json).
    static ExtensionManifest parse(const QByteArray& manifest, const QString& uiLocale,
                                   const QHash<QString, QByteArray>& locales = {});

    // A path from the manifest or from an address, cleaned ("/js/a.js" →
    // "js/a.js"); empty when it would leave the folder or is not a plain path.
    static QString relativePath(const QString& path);
    // The regular file at that relative path inside root, resolved through
    // any links and still inside root; empty otherwise.
    static QString filePath(const QString& root, const QString& path);
};
