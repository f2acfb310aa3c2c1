#include "app/scenebackend.h"

#include "tor/startupnote.h"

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

} // namespace

bool gpuDeviceOpen(const QString& devRoot)
{
    const QDir dri(devRoot + QStringLiteral("/dri"));
    const QStringList nodes =
        dri.entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::Files | QDir::System);
    for (const QString& node : nodes)
        if (openable(dri.filePath(node))) return true;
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
    if (software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    startupNote(software ? QStringLiteral("scene software") : QStringLiteral("scene default"));
    return software;
}

} // namespace SceneBackend
