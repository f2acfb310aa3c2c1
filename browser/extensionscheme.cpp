/*
 * Registers the extension address scheme and answers its requests from each extension's folder.
 * requestStarted() finds the extension by the address's host through the lookup callback and
 * decides whether the requester is the extension itself. It then serves, in this order, the
 * storage endpoint, the shim held in memory, or a file, which other origins get only if it is
 * listed in web_accessible_resources. Files are read whole into a buffer owned by the job and
 * typed by their suffix through mimeType(). HTML for the extension's own pages passes through
 * withShim() first. url() builds addresses in the form this handler parses.
 */
#include "browser/extensionscheme.h"

#include "browser/extensionid.h"
#include "browser/extensionmanifest.h"
#include "browser/extensionstorage.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

// Files above 64 MiB are refused before they are read.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
const QLatin1String kShimPath("_vesk/chrome.js");
const QLatin1String kStoragePath("_vesk/storage");

void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& data)
{
    // Parented to the job, so deleting the job also frees the buffer.
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    job->reply(type, buffer);
}

bool globMatches(const QString& glob, const QString& path)
{
    const QString clean = ExtensionManifest::relativePath(glob);
    if (clean.isEmpty()) return false;
    // "*" stands for any run of characters, "/" included.
    QStringList pieces = clean.split(QLatin1Char('*'));
    for (QString& piece : pieces)
        piece = QRegularExpression::escape(piece);
    return QRegularExpression(QRegularExpression::anchoredPattern(pieces.join(QStringLiteral(".*"))))
        .match(path)
        .hasMatch();
}

} // namespace

namespace ExtensionScheme {

void registerScheme()
{
    // Host syntax makes the extension id the address's host, which requestStarted() reads back.
    QWebEngineUrlScheme scheme{QByteArray(kName)};
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so that its pages are a secure context; CORS-enabled, so that
    // they may request their own files and storage with XMLHttpRequest.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl url(const QString& id, const QString& path)
{
    QUrl out;
    out.setScheme(QLatin1String(kName));
    out.setHost(id);
    // A path that relativePath() rejects gives '/', which names no file inside the folder.
    out.setPath(QLatin1Char('/') + ExtensionManifest::relativePath(path));
    return out;
}

} // namespace ExtensionScheme

ExtensionSchemeHandler::ExtensionSchemeHandler(Lookup lookup_, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), lookup(std::move(lookup_))
{
}

ExtensionSchemeHandler::~ExtensionSchemeHandler() = default;

void ExtensionSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    const QString id = url.host();
    // An id that fails the format check never reaches the lookup. An id the lookup does not know,
    // and any method other than GET, are both answered as not found.
    ExtensionSite* site = ExtensionId::isValid(id) ? lookup(id) : nullptr;
    if (!site || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QUrl initiator = job->initiator();
    // The browser itself (opening the popup) has no initiator; the
    // extension's own pages have its origin.
    const bool own =
        initiator.isEmpty() || (initiator.scheme() == QLatin1String(ExtensionScheme::kName) && initiator.host() == id);
    // The decoded path is cleaned before any comparison, so the special paths and the file lookup
    // all see the same form.
    const QString path = ExtensionManifest::relativePath(url.path(QUrl::FullyDecoded));

    if (path == kStoragePath) {
        // Storage needs a non-empty initiator from the extension's own origin. The browser's own
        // requests count as own but are still refused here, and so is any extension without
        // storage.
        if (!own || initiator.isEmpty() || !site->storage) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QUrlQuery query(url);
        // The op and its UTF-8 argument go straight to the storage object, and its JSON answer
        // becomes the body.
        const QString op = query.queryItemValue(QStringLiteral("op"), QUrl::FullyDecoded);
        const QByteArray arg = query.queryItemValue(QStringLiteral("arg"), QUrl::FullyDecoded).toUtf8();
        replyWith(job, "application/json", site->storage->handle(op, arg));
        return;
    }
    if (path == kShimPath) {
        // The shim is served from memory before the web-accessible check.
        replyWith(job, "text/javascript", site->pageShim);
        return;
    }
    if (!own) {
        // Other origins get only files that match some web_accessible_resources glob. Once one
        // glob matches, the rest are not evaluated.
        bool listed = false;
        for (const QString& glob : site->webAccessible)
            listed = listed || globMatches(glob, path);
        if (!listed) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
    }
    const QString file = ExtensionManifest::filePath(site->folder, path);
    QFile f(file);
    // An empty filePath() result covers paths outside the folder, links leading out of it and
    // files that are not there. The size is checked before opening.
    if (file.isEmpty() || f.size() > kMaxFileBytes || !f.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray type = mimeType(file);
    QByteArray data = f.readAll();
    // Only the extension's own pages get the shim. An HTML file that a web page loads as
    // web-accessible is served unchanged.
    if (own && type == "text/html") data = withShim(data);
    replyWith(job, type, data);
}

QByteArray ExtensionSchemeHandler::mimeType(const QString& fileName)
{
    static const QHash<QString, QByteArray> kCommon{
        {QStringLiteral("html"), "text/html"},      {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("js"), "text/javascript"},  {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("png"), "image/png"},       {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("jpg"), "image/jpeg"},      {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},       {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("ico"), "image/x-icon"},    {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},    {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("txt"), "text/plain"},      {QStringLiteral("wasm"), "application/wasm"},
        {QStringLiteral("xml"), "application/xml"},
    };
    // The last dot-separated piece is used, so 'a.min.JS' gives 'js'. A name without a dot gives
    // the whole name, lower-cased.
    const QString suffix = fileName.section(QLatin1Char('.'), -1).toLower();
    const auto it = kCommon.constFind(suffix);
    if (it != kCommon.constEnd()) return it.value();
    // Suffixes outside the table fall back to the MIME database by name alone. A text/html result
    // there is served as octet-stream, so only .html and .htm files are pages.
    const QMimeType found = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // Never guessed from the content: a file is never served as a page by accident.
    return found.isValid() && !found.isDefault() && found.name() != QLatin1String("text/html")
               ? found.name().toLatin1()
               : QByteArray("application/octet-stream");
}

QByteArray ExtensionSchemeHandler::withShim(const QByteArray& html)
{
    static const QByteArray tag = "<script src=\"/_vesk/chrome.js\"></script>";
    // Latin-1 maps each byte to one character, so a match's end within the first 64 KiB is also
    // its byte offset in html.
    const QString head = QString::fromLatin1(html.left(65536));
    // The patterns are tried in order: after the opening head tag, else after the html tag, else
    // after the doctype. '<header>' does not match the head pattern. For '<!doctype
    // html><html><head>' the tag goes right after '<head>'.
    for (const char* expr : {"<head(?:\\s[^>]*)?>", "<html(?:\\s[^>]*)?>", "<!doctype[^>]*>"}) {
        const auto m = QRegularExpression(QLatin1String(expr), QRegularExpression::CaseInsensitiveOption).match(head);
        if (m.hasMatch()) return html.left(m.capturedEnd()) + tag + html.mid(m.capturedEnd());
    }
    // When none of the three is found, the script element goes in front of everything.
    return tag + html;
}
