// Arbitrary bytes as manifest.json, with the same bytes as the messages of
// the default locale: nothing may crash, and every content-script path and
// the popup stay inside the extension's folder.
#include "browser/extensionmanifest.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <cstdlib>

namespace {

void mustStayInside(const QString& path)
{
    if (path.isEmpty()) return;
    if (path.startsWith(QLatin1Char('/')) || path.split(QLatin1Char('/')).contains(QStringLiteral(".."))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ExtensionManifest m = ExtensionManifest::parse(
        bytes, QStringLiteral("de_DE"), {{QStringLiteral("en"), bytes}, {QStringLiteral("de"), bytes}});
    mustStayInside(m.popup);
    for (const ExtensionContentScript& script : m.contentScripts) {
        for (const QString& path : script.js + script.css)
            mustStayInside(path);
        for (const ExtensionPattern& pattern : script.matches)
            if (!pattern.isValid()) std::abort();
    }
    if (m.error.isEmpty() && (m.name.isEmpty() || m.version.isEmpty())) std::abort();
    return 0;
}
