/*
 * Parses manifest.json under size limits and resolves __MSG_name__ texts from _locales message
 * files along a fallback chain. It collects name, version, description, key, popup, content
 * scripts, background, permissions and web-accessible resources. read() loads the manifest and
 * only the locale files that the chain can ask for, then parse() checks everything in order. The
 * first failing check sets error and returns. relativePath() and filePath() keep resource paths
 * inside the extension folder.
 */
#include "browser/extensionmanifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

constexpr int kMaxName = 128;
constexpr int kMaxDescription = 1024;
constexpr int kMaxPath = 1024;
constexpr int kMaxEntries = 256;

// Links, missing files and unopenable files give empty, and so does an empty file. Reading limit+1
// bytes means a file that grew after the size check still arrives over the limit, and parse
// rejects it.
QByteArray readBounded(const QString& path, qint64 limit, bool* tooLarge = nullptr)
{
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly)) return QByteArray();
    if (file.size() > limit) {
        if (tooLarge) *tooLarge = true;
        return QByteArray();
    }
    return file.read(limit + 1);
}

bool isLocaleName(const QString& name)
{
    // Accepts names such as "en", "pt_BR" or "zh_Hant", but not "en-US". A match can hold no
    // separator, so it is safe to build the _locales path from it.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z]{2,3}(?:_[A-Za-z0-9]{2,8})?$"));
    return valid.match(name).hasMatch();
}

// A message with its named placeholders filled in, as the manifest's
// __MSG_*__ texts use it (they have no arguments).
QString messageText(const QJsonObject& messages, const QString& name)
{
    // The lookup is lowercased to match messagesOf, which stores lowercase keys, so message names
    // are case-insensitive.
    const QJsonObject entry = messages.value(name.toLower()).toObject();
    QString text = entry.value(QStringLiteral("message")).toString();
    const QJsonObject holders = entry.value(QStringLiteral("placeholders")).toObject();
    static const QRegularExpression named(QStringLiteral("\\$([A-Za-z0-9_@]+)\\$"));
    QString out;
    qsizetype at = 0;
    // With message "Hi $USER$!" and placeholder user.content "you", the result is "Hi you!". An
    // unknown placeholder becomes empty.
    for (auto it = named.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        const QJsonObject holder = holders.value(m.captured(1).toLower()).toObject();
        out += holder.value(QStringLiteral("content")).toString();
        at = m.capturedEnd();
    }
    out += text.mid(at);
    return out.replace(QStringLiteral("$$"), QStringLiteral("$"));
}

QString localized(const QJsonObject& messages, const QString& text)
{
    static const QRegularExpression msg(QStringLiteral("^__MSG_([A-Za-z0-9_@]+)__$"));
    const auto m = msg.match(text.trimmed());
    // Only a text that is entirely one __MSG_x__ token is replaced. A missing message yields
    // empty, so a name given only as a missing message fails as "no name".
    return m.hasMatch() ? messageText(messages, m.captured(1)) : text;
}

// No control or direction-changing characters in a name shown in the interface.
QString plainLine(QString text, int maxLength)
{
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Drops C0 controls, DEL, and the bidirectional embedding, override and isolate
        // characters; simplified() then collapses whitespace.
        if (u < 0x20 || u == 0x7f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069)) continue;
        out += c;
    }
    out = out.simplified();
    // A 130-character name becomes its first 128 characters, trimmed, plus an ellipsis, so the
    // result can be one longer than maxLength.
    if (out.size() > maxLength) out = out.left(maxLength).trimmed() + QChar(0x2026);
    return out;
}

QStringList strings(const QJsonValue& value, int limit = kMaxEntries)
{
    QStringList out;
    // Non-string items are skipped and do not count toward the limit.
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString()) out << item.toString();
        if (out.size() >= limit) break;
    }
    return out;
}

QStringList paths(const QJsonValue& value)
{
    QStringList out;
    for (const QString& item : strings(value)) {
        const QString clean = ExtensionManifest::relativePath(item);
        if (!clean.isEmpty()) out << clean;
    }
    return out;
}

QList<ExtensionPattern> patterns(const QJsonValue& value)
{
    QList<ExtensionPattern> out;
    for (const QString& item : strings(value)) {
        ExtensionPattern pattern(item);
        if (pattern.isValid()) out << pattern;
    }
    return out;
}

// An entry is dropped unless it has at least one valid match pattern and at least one clean js or
// css path. Any run_at other than the two known values keeps the struct's default.
QList<ExtensionContentScript> readContentScripts(const QJsonValue& value)
{
    QList<ExtensionContentScript> out;
    for (const QJsonValue& item : value.toArray()) {
        if (out.size() >= kMaxEntries) break;
        const QJsonObject entry = item.toObject();
        ExtensionContentScript script;
        script.matches = patterns(entry.value(QStringLiteral("matches")));
        script.excludeMatches = patterns(entry.value(QStringLiteral("exclude_matches")));
        script.js = paths(entry.value(QStringLiteral("js")));
        script.css = paths(entry.value(QStringLiteral("css")));
        const QString runAt = entry.value(QStringLiteral("run_at")).toString();
        if (runAt == QLatin1String("document_start"))
            script.runAt = ExtensionContentScript::RunAt::Start;
        else if (runAt == QLatin1String("document_end"))
            script.runAt = ExtensionContentScript::RunAt::End;
        script.allFrames = entry.value(QStringLiteral("all_frames")).toBool(false);
        if (!script.matches.isEmpty() && (!script.js.isEmpty() || !script.css.isEmpty())) out << script;
    }
    return out;
}

// Keeps only the message text and the string placeholder contents, with keys lowercased. Keys
// differing only in case collapse into one entry. Bytes that are not a JSON object give an empty
// result.
QJsonObject messagesOf(const QByteArray& bytes)
{
    QJsonObject out;
    const QJsonObject all = QJsonDocument::fromJson(bytes).object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        if (!entry.value(QStringLiteral("message")).isString()) continue;
        QJsonObject kept{{QStringLiteral("message"), entry.value(QStringLiteral("message"))}};
        QJsonObject holders;
        const QJsonObject given = entry.value(QStringLiteral("placeholders")).toObject();
        for (auto h = given.begin(); h != given.end(); ++h) {
            const QJsonValue content = h.value().toObject().value(QStringLiteral("content"));
            if (content.isString())
                holders.insert(h.key().toLower(), QJsonObject{{QStringLiteral("content"), content}});
        }
        if (!holders.isEmpty()) kept.insert(QStringLiteral("placeholders"), holders);
        out.insert(it.key().toLower(), kept);
    }
    return out;
}

QStringList localeChain(const QString& uiLocale, const QString& defaultLocale)
{
    // Least wanted first: later ones override.
    QStringList chain;
    // Default "en" with UI "pt_BR" gives ["en", "pt", "pt_BR"]. Default "en" with UI "en_US" gives
    // ["en", "en_US"].
    if (isLocaleName(defaultLocale)) chain << defaultLocale;
    const QString language = uiLocale.section(QLatin1Char('_'), 0, 0);
    if (isLocaleName(language) && !chain.contains(language)) chain << language;
    if (isLocaleName(uiLocale) && !chain.contains(uiLocale)) chain << uiLocale;
    return chain;
}

} // namespace

ExtensionManifest ExtensionManifest::parse(const QByteArray& bytes, const QString& uiLocale,
                                           const QHash<QString, QByteArray>& locales)
{
    ExtensionManifest m;
    if (bytes.size() > kMaxManifestBytes) {
        m.error = QStringLiteral("manifest.json is larger than 1 MB.");
        return m;
    }
    QJsonParseError parseError;
    // A byte order mark is allowed in front of the JSON.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (!doc.isObject()) {
        m.error = QStringLiteral("manifest.json is not a JSON object (%1).").arg(parseError.errorString());
        return m;
    }
    m.json = doc.object();
    const QJsonObject& j = m.json;

    // A missing or non-numeric manifest_version reads as 0 and fails.
    const int manifestVersion = j.value(QStringLiteral("manifest_version")).toInt(0);
    if (manifestVersion != 2 && manifestVersion != 3) {
        m.error = QStringLiteral("manifest.json needs a manifest_version of 2 or 3.");
        return m;
    }
    m.defaultLocale = j.value(QStringLiteral("default_locale")).toString();
    if (!isLocaleName(m.defaultLocale)) m.defaultLocale.clear();
    for (const QString& locale : localeChain(uiLocale, m.defaultLocale)) {
        // Each locale in the chain replaces whole message entries, not single fields, so pt_BR
        // wins over pt, and pt over en.
        const QJsonObject more = messagesOf(locales.value(locale));
        for (auto it = more.begin(); it != more.end(); ++it)
            m.messages.insert(it.key(), it.value());
    }

    m.name = plainLine(localized(m.messages, j.value(QStringLiteral("name")).toString()), kMaxName);
    if (m.name.isEmpty()) {
        m.error = QStringLiteral("manifest.json has no name.");
        return m;
    }
    static const QRegularExpression versionForm(QStringLiteral("^[0-9]{1,9}(?:\\.[0-9]{1,9}){0,3}$"));
    m.version = j.value(QStringLiteral("version")).toString();
    if (!versionForm.match(m.version).hasMatch()) {
        m.error = QStringLiteral("manifest.json has no valid version.");
        m.version.clear();
        return m;
    }
    m.description =
        plainLine(localized(m.messages, j.value(QStringLiteral("description")).toString()), kMaxDescription);
    m.key = j.value(QStringLiteral("key")).toString();

    // The first of the three action keys with a usable popup wins. A query and fragment are cut
    // off first: "popup.html?x#y" gives "popup.html".
    for (const char* action : {"action", "browser_action", "page_action"}) {
        const QString popup =
            j.value(QLatin1String(action)).toObject().value(QStringLiteral("default_popup")).toString();
        m.popup = relativePath(popup.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0));
        if (!m.popup.isEmpty()) break;
    }
    m.contentScripts = readContentScripts(j.value(QStringLiteral("content_scripts")));
    // The key's mere presence counts, whatever its value.
    m.background = j.contains(QStringLiteral("background"));
    m.permissions = strings(j.value(QStringLiteral("permissions")));
    // Strings in version 2, objects with a list of resources in version 3.
    for (const QJsonValue& item : j.value(QStringLiteral("web_accessible_resources")).toArray()) {
        if (item.isString())
            m.webAccessible << item.toString();
        else
            m.webAccessible << strings(item.toObject().value(QStringLiteral("resources")));
        // The limit is checked after each item, so the last object's resources are added in full.
        if (m.webAccessible.size() >= kMaxEntries) break;
    }
    return m;
}

ExtensionManifest ExtensionManifest::read(const QString& folder, const QString& uiLocale)
{
    bool tooLarge = false;
    const QString manifestPath = folder + QStringLiteral("/manifest.json");
    const QByteArray bytes = readBounded(manifestPath, kMaxManifestBytes, &tooLarge);
    // Empty bytes without tooLarge mean the file is missing, a link, unreadable or empty. A
    // missing file or a link is reported as not found.
    if (bytes.isEmpty() && !tooLarge) {
        ExtensionManifest m;
        m.error = QFileInfo(manifestPath).isSymLink() || !QFileInfo::exists(manifestPath)
                      ? QStringLiteral("No manifest.json found at the top level.")
                      : QStringLiteral("manifest.json cannot be read.");
        return m;
    }
    // A buffer one byte over the limit makes parse report the size error, so that message comes
    // from one place.
    if (tooLarge) return parse(QByteArray(kMaxManifestBytes + 1, ' '), uiLocale);

    // The locales the chain can ask for: only those are read.
    const QString defaultLocale =
        QJsonDocument::fromJson(bytes).object().value(QStringLiteral("default_locale")).toString();
    QHash<QString, QByteArray> locales;
    for (const QString& locale : localeChain(uiLocale, defaultLocale)) {
        // filePath() resolves each locale file inside the folder. Names outside isLocaleName never
        // reach here, because localeChain drops them.
        const QString file = filePath(folder, QStringLiteral("_locales/") + locale + QStringLiteral("/messages.json"));
        if (!file.isEmpty()) locales.insert(locale, readBounded(file, kMaxMessagesBytes));
    }
    return parse(bytes, uiLocale, locales);
}

// Empty and "." segments are dropped, so "./a//b.js" gives "a/b.js". Any "..", control character,
// backslash or colon makes the result empty instead of being resolved.
QString ExtensionManifest::relativePath(const QString& path)
{
    if (path.isEmpty() || path.size() > kMaxPath) return QString();
    QStringList kept;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) return QString();
        for (QChar c : segment)
            if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char(':')) return QString();
        kept << segment;
    }
    return kept.join(QLatin1Char('/'));
}

// Both paths are canonicalised, so links inside the folder are followed, but the target must be a
// regular file that ends strictly below the root. The result is that canonical absolute path, or
// empty.
QString ExtensionManifest::filePath(const QString& root, const QString& path)
{
    const QString clean = relativePath(path);
    if (clean.isEmpty()) return QString();
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo target(canonicalRoot + QLatin1Char('/') + clean);
    const QString resolved = target.canonicalFilePath();
    if (canonicalRoot.isEmpty() || resolved.isEmpty() || !target.isFile()) return QString();
    if (!resolved.startsWith(canonicalRoot + QLatin1Char('/'))) return QString();
    return resolved;
}
