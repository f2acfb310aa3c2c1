#include "ui/startupwarmup.h"

#include "ui/appicon.h"
#include "ui/i18n.h"
#include "ui/svgiconengine.h"

#include <QApplication>
#include <QBuffer>
#include <QDBusConnection>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QString>

#include <future>

namespace {

const char* const kFamilies[] = {"Noto Sans", "Cantarell", "Ubuntu", "DejaVu Sans"};

// The first of the families that this machine has, or empty for Qt's default.
// Asking fills Qt's font database from fontconfig; it may be asked from any thread.
QString chooseFamily()
{
    for (const char* family : kFamilies) {
        const QString name = QString::fromLatin1(family);
        if (QFontDatabase::hasFamily(name)) return name;
    }
    return QString();
}

// Qt reads the toolbar's own icons by asking every image plug-in whether it
// can read them, loading each plug-in first. Asking the same about bytes that
// no format has loads them here instead.
void loadImagePlugins()
{
    QByteArray nothing(16, '\0');
    QBuffer buffer(&nothing);
    buffer.open(QIODevice::ReadOnly);
    QImageReader(&buffer).canRead();
}

// The window's style sheet draws the tabs' close button from an SVG file, and Qt
// reads SVG files for icons through an icon engine plug-in, loaded on first use.
void loadIconEngines()
{
    QIcon(QStringLiteral(":/icons/close.svg"));
}

// The engine names the type of each built-in page and its parts from its file
// name, through Qt's MIME database, which reads the system's list on first use.
void loadMimeDatabase()
{
    QMimeDatabase().mimeTypeForFile(QStringLiteral("newtab.html"), QMimeDatabase::MatchExtension);
}

// Qt's accessibility bridge connects to the session bus as the first page
// starts loading, and the window's thread waits for that; connected here,
// the bridge finds the connection made.
void connectSessionBus()
{
    QDBusConnection::sessionBus();
}

QString warmUp(const QList<QByteArray>& icons, const QSize& iconSize)
{
    connectSessionBus();
    const QString family = chooseFamily();
    loadImagePlugins();
    loadIconEngines();
    loadMimeDatabase();
    I18n::prepare();
    AppIcon::prepare();
    for (const QByteArray& svg : icons)
        SvgIconEngine::prepare(svg, iconSize);
    return family;
}

std::future<QString>& pending()
{
    static std::future<QString> family;
    return family;
}

} // namespace

namespace StartupWarmup {

void start(const QList<QByteArray>& icons, const QSize& iconSize)
{
    if (!pending().valid()) pending() = std::async(std::launch::async, warmUp, icons, iconSize);
}

void finish()
{
    static bool finished = false;
    if (finished) return;
    finished = true;
    const QString family = pending().valid() ? pending().get() : chooseFamily();
    if (family.isEmpty()) return;
    QFont font(family);
    font.setPointSize(10);
    QApplication::setFont(font);
}

} // namespace StartupWarmup
