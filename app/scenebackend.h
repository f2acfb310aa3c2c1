#pragma once

#include <QProcessEnvironment>
#include <QString>

// Which renderer draws the web views. Qt Quick draws them through OpenGL by
// default, and then composes the whole window through OpenGL on every change
// of any of its widgets. Without a GPU that OpenGL is Mesa's software
// rasteriser: 130 ms for the first frame and 20-30 ms for each later one, on
// the thread the engine needs to load the first page. Qt Quick's own software
// renderer draws the same pages in 1-5 ms a frame and leaves the rest of the
// window to the ordinary raster painting. A machine with a GPU keeps OpenGL.
namespace SceneBackend {

// Whether this process can open a GPU device below `devRoot` ("/dev"): a DRM
// node in dri/ or NVIDIA's control device. Without one, OpenGL can only be
// software.
bool gpuDeviceOpen(const QString& devRoot);

// Whether to use the software renderer: a renderer the user chose in the
// environment stands; otherwise software where OpenGL is software anyway.
bool wantsSoftware(const QProcessEnvironment& env, bool gpuDevice);

// Makes the choice for this process; call before the QApplication exists.
// With the software renderer, Qt's X11 plug-in also leaves OpenGL out, unless
// QT_XCB_GL_INTEGRATION says otherwise. Returns true when the software
// renderer was chosen.
bool choose();

// Call once the QApplication exists: takes back what choose() put in the
// environment for Qt alone, so that processes started later do not inherit it.
void applicationStarted();

} // namespace SceneBackend
