#include "app/scenebackend.h"

#include "tor/startupnote.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <unistd.h>

namespace SceneBackend {

namespace {

bool openable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

// Mesa reads its boolean switches as "1", "true" or "yes" in any case.
bool mesaTrue(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes");
}

// Qt's X11 plug-in and the engine each say once that there is no OpenGL;
// with the software renderer that is the plan, not a fault.
QtMessageHandler previousHandler = nullptr;
bool setOpenGlOff = false;

void dropNoOpenGlNotices(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg &&
        (message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")) ||
         message.trimmed() == QLatin1String("No suitable graphics backend found")))
        return;
    previousHandler(type, context, message);
}

} // namespace

bool gpuDeviceOpen(const QString& devRoot)
{
    const QDir dri(devRoot + QStringLiteral("/dri"));
    // Matched by hand: a QDir name filter is a regular expression compiled on each call.
    for (const QString& node : dri.entryList(QDir::Files | QDir::System))
        if ((node.startsWith(QLatin1String("renderD")) || node.startsWith(QLatin1String("card"))) &&
            openable(dri.filePath(node)))
            return true;
    return openable(devRoot + QStringLiteral("/nvidiactl"));
}

bool wantsSoftware(const QProcessEnvironment& env, bool gpuDevice)
{
    for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (!env.value(QLatin1String(name)).isEmpty()) return false;
    return !gpuDevice || mesaTrue(env.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE")));
}

bool choose()
{
    const bool software =
        wantsSoftware(QProcessEnvironment::systemEnvironment(), gpuDeviceOpen(QStringLiteral("/dev")));
    if (software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The engine makes a shared OpenGL context as the application starts,
        // whatever draws the views. Here that context is Mesa's software
        // rasteriser: it loads LLVM (about 35 MiB) and takes about 50 ms, and
        // nothing uses it, as the engine's own OpenGL is off with this renderer.
        // A choice the user made in the environment stands.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
            qputenv("QT_XCB_GL_INTEGRATION", "none");
            setOpenGlOff = true;
            previousHandler = qInstallMessageHandler(dropNoOpenGlNotices);
            if (!previousHandler) qInstallMessageHandler(nullptr);
        }
    }
    startupNote(software ? QStringLiteral("scene software") : QStringLiteral("scene default"));
    return software;
}

void applicationStarted()
{
    // The plug-in has read it; a program the browser starts (the viewer of a
    // download, say) must not start without OpenGL because of it.
    if (setOpenGlOff) qunsetenv("QT_XCB_GL_INTEGRATION");
    setOpenGlOff = false;
}

} // namespace SceneBackend
