#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The pages named on the command line, as a desktop entry's %U or a file
// manager hands them over: web addresses, local files and file: URLs.
namespace LaunchUrls {

struct Parsed
{
    QList<QUrl> urls;
    QStringList refused; // arguments that name no web page or file
};

// `arguments` without the program name; options (anything starting with "-")
// are not pages. A relative name is a file when it exists in `workingDir`.
Parsed fromArguments(const QStringList& arguments, const QString& workingDir);

} // namespace LaunchUrls
