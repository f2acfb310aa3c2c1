#include "app/graphicscaches.h"

#include "storage/privatepaths.h"

#include <QCoreApplication>
#include <QFile>

namespace GraphicsCaches {

void keepOffDisk()
{
    // Qt's own cache can only be turned off; its programs are few and quick to build.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);

    // A folder the user chose for a driver's cache is theirs to keep.
    const QString runtime = PrivatePaths::runtimeDir();
    const QString dir = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/shader-cache");
    const bool haveDir = !dir.isEmpty() && PrivatePaths::makePrivateDir(dir);
    const QByteArray path = QFile::encodeName(dir);
    if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR") && !qEnvironmentVariableIsSet("MESA_GLSL_CACHE_DIR")) {
        if (haveDir) {
            qputenv("MESA_SHADER_CACHE_DIR", path);
            qputenv("MESA_GLSL_CACHE_DIR", path); // the name before Mesa 21
        } else {
            qputenv("MESA_SHADER_CACHE_DISABLE", "true");
            qputenv("MESA_GLSL_CACHE_DISABLE", "true");
        }
    }
    if (!qEnvironmentVariableIsSet("__GL_SHADER_DISK_CACHE_PATH")) {
        if (haveDir)
            qputenv("__GL_SHADER_DISK_CACHE_PATH", path);
        else
            qputenv("__GL_SHADER_DISK_CACHE", "0");
    }
}

} // namespace GraphicsCaches
