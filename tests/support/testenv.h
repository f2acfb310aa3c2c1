#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where the tree, the build and the test artefacts are, and free ports.
namespace TestEnv {

QString sourceDir();
QString buildDir();
QString browserExecutable();
// Screenshots and other files worth keeping after a run; created on demand.
QString artifactsDir();
// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 reserveFreePort();
// Runs this test executable again with the given environment (for checks that need
// a fresh process); its standard output, or a null array unless it exited with 0.
QByteArray runSelf(const QProcessEnvironment& env);
// The program's own C++ files (*.cpp, *.h) as paths relative to sourceDir(): no
// tests, build folders or hidden folders.
QStringList programSources();

} // namespace TestEnv
