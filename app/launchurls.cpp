#include "app/launchurls.h"

namespace LaunchUrls {

Parsed fromArguments(const QStringList& arguments, const QString& workingDir)
{
    Parsed parsed;
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        const QUrl url = QUrl::fromUserInput(argument, workingDir);
        // Only what a link handler or a file manager may ask for; no script,
        // data or built-in addresses from outside the program.
        const QString scheme = url.scheme();
        const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
        const bool file = scheme == QLatin1String("file") && !url.path().isEmpty();
        if (url.isValid() && (web || file))
            parsed.urls << url;
        else
            parsed.refused << argument;
    }
    return parsed;
}

} // namespace LaunchUrls
