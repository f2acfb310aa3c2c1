#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

class ExtensionStorage;

// The address scheme of extension pages and files:
// vesk-extension://<id>/<path inside the extension's folder>.
namespace ExtensionScheme {

constexpr char kName[] = "vesk-extension";
// Before the QApplication exists, beside the program's other schemes.
void registerScheme();
QUrl url(const QString& id, const QString& path);

} // namespace ExtensionScheme

// What the scheme serves of one extension that is loaded and switched on.
struct ExtensionSite
{
    QString folder;
    // The chrome.* shim of its pages, served as /_vesk/chrome.js.
    QByteArray pageShim;
    // Globs of web_accessible_resources: the files web pages may load too.
    QStringList webAccessible;
    ExtensionStorage* storage = nullptr;
};

// Serves files from inside an extension's folder only, to the extension's
// own pages, to the browser itself (the popup), and to web pages for the
// files it declares web-accessible. HTML pages get the shim as their first script.
class ExtensionSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using Lookup = std::function<ExtensionSite*(const QString& id)>;
    ExtensionSchemeHandler(Lookup lookup, QObject* parent);
    ~ExtensionSchemeHandler() override;
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    static QByteArray mimeType(const QString& fileName);
    // The page with the shim's script element in front of its own scripts.
    static QByteArray withShim(const QByteArray& html);

private:
    Lookup lookup;
};
