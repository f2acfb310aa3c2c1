/*
 * Builds the QWebEngineScript list that injects an extension's content scripts, and the chrome.*
 * shim source used by those scripts and by the extension's pages. build() walks the manifest's
 * content_scripts entries in order. Each entry's style sheets become one style script. An entry
 * with JavaScript files adds a copy of the shim, then one script per file, all at the entry's
 * injection point and in the given world. Every script starts with the entry's address guard, and
 * all files of one build draw from one shared byte budget.
 */
#include "browser/extensionscripts.h"

#include "browser/extensionmanifest.h"
#include "browser/jsstring.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineScript>

namespace {

// Bounds what one extension can make every page evaluate.
constexpr qint64 kMaxScriptBytes = 32 * 1024 * 1024;

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Stops the script unless the page's address passes the entry's patterns.
// A thrown exception ends only this script, and leaves the file's own
// top-level declarations in the world's global scope, as the engine's own
// content scripts have them.
QString guard(const ExtensionContentScript& entry)
{
    QJsonArray include, exclude;
    for (const ExtensionPattern& p : entry.matches)
        include << p.regex();
    for (const ExtensionPattern& p : entry.excludeMatches)
        exclude << p.regex();
    return QStringLiteral("if (!(function (inc, exc) {"
                          " var t = location.protocol + '//' + location.host + location.pathname + location.search;"
                          " var any = function (l) { return l.some(function (r) { return new RegExp(r).test(t); }); };"
                          " return any(inc) && !any(exc); })(%1, %2)) throw 'not for this page';\n")
        .arg(QString::fromUtf8(QJsonDocument(include).toJson(QJsonDocument::Compact)),
             QString::fromUtf8(QJsonDocument(exclude).toJson(QJsonDocument::Compact)));
}

QString readText(const QString& folder, const QString& path, qint64* budget)
{
    const QString file = ExtensionManifest::filePath(folder, path);
    QFile f(file);
    // A missing file, one that leaves the folder, or one larger than the remaining budget gives an
    // empty string. The budget shrinks only by files actually read, so a later, smaller file can
    // still fit.
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() > *budget) return QString();
    *budget -= f.size();
    return QString::fromUtf8(f.readAll());
}

QWebEngineScript script(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point,
                        quint32 world, bool allFrames)
{
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(point);
    // The world keeps the extension's script globals apart from those of other worlds, such as the
    // page's own.
    s.setWorldId(world);
    s.setRunsOnSubFrames(allFrames);
    return s;
}

QWebEngineScript::InjectionPoint pointOf(ExtensionContentScript::RunAt runAt)
{
    // Start maps to DocumentCreation and End to DocumentReady. Idle falls through to Deferred.
    switch (runAt) {
    case ExtensionContentScript::RunAt::Start:
        return QWebEngineScript::DocumentCreation;
    case ExtensionContentScript::RunAt::End:
        return QWebEngineScript::DocumentReady;
    case ExtensionContentScript::RunAt::Idle:
        break;
    }
    return QWebEngineScript::Deferred;
}

} // namespace

namespace ExtensionScripts {

QString shim(const QString& id, const ExtensionManifest& manifest, const QString& uiLocale, bool withStorage)
{
    // The bundled resource is read on each call. If it cannot be opened, the shim is empty.
    QFile file(QStringLiteral(":/extension-shim.js"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QJsonObject data{{QStringLiteral("id"), id},
                           {QStringLiteral("manifest"), manifest.json},
                           {QStringLiteral("messages"), manifest.messages},
                           {QStringLiteral("uiLocale"), uiLocale},
                           {QStringLiteral("storage"), withStorage}};
    // The trimmed resource is followed by '(', the compact JSON and ');'. It therefore runs as a
    // call that receives one object holding the id, manifest, messages, locale and storage flag.
    return QString::fromUtf8(file.readAll()).trimmed() + QStringLiteral("(") + compactJson(data) +
           QStringLiteral(");\n");
}

QList<QWebEngineScript> build(const QString& id, const QString& folder, const ExtensionManifest& manifest,
                              const QString& uiLocale, quint32 world)
{
    QList<QWebEngineScript> out;
    // One budget covers all files of this extension, so every entry together stays within 32 MiB.
    qint64 budget = kMaxScriptBytes;
    // Content scripts get the shim without storage. It is built once and shared by every entry.
    const QString api = shim(id, manifest, uiLocale, false);
    int n = 0;
    for (const ExtensionContentScript& entry : manifest.contentScripts) {
        const QString check = guard(entry);
        // Names run 'vesk-ext-<id>-<n>-css', then '-api', '-0', '-1' and so on. n counts every
        // entry, including ones that add no script.
        const QString prefix = QStringLiteral("vesk-ext-%1-%2-").arg(id).arg(n++);
        QString css;
        // Each file adds a newline even when it is unreadable, so the trim below decides whether
        // any style text remains.
        for (const QString& path : entry.css)
            css += readText(folder, path, &budget) + QLatin1Char('\n');
        if (!css.trimmed().isEmpty()) {
            // The root element may not exist yet at document start.
            const QString add = QStringLiteral("(function (css) { var add = function () {"
                                               " var s = document.createElement('style'); s.textContent = css;"
                                               " document.documentElement.appendChild(s); };"
                                               " if (document.documentElement) { add(); return; }"
                                               " new MutationObserver(function (list, observer) {"
                                               " if (document.documentElement) { observer.disconnect(); add(); } })"
                                               ".observe(document, {childList: true}); })(%1);\n")
                                    .arg(jsString(css));
            // Style goes in at document creation, whatever the entry's runAt.
            out << script(prefix + QStringLiteral("css"), check + add, QWebEngineScript::DocumentCreation, world,
                          entry.allFrames);
        }
        if (entry.js.isEmpty()) continue;
        const auto point = pointOf(entry.runAt);
        // The shim is added before the entry's files, at the same injection point and in the same
        // world.
        out << script(prefix + QStringLiteral("api"), check + api, point, world, entry.allFrames);
        int f = 0;
        for (const QString& path : entry.js) {
            const QString code = readText(folder, path, &budget);
            // Empty or unreadable files are skipped, and f counts only added scripts, so the
            // numbered names have no gaps.
            if (code.isEmpty()) continue;
            out << script(prefix + QString::number(f++), check + code, point, world, entry.allFrames);
        }
    }
    return out;
}

} // namespace ExtensionScripts
