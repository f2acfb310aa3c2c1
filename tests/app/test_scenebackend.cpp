/*
 * Tests SceneBackend's static functions: gpuDeviceOpen looks for GPU device nodes it can open
 * under a given folder, wantsSoftware decides from an environment and a GPU flag whether to draw
 * in software, and choose with applicationStarted sets the X11 OpenGL switch and later removes it.
 * The data-driven tests build fake device trees in temporary folders. The last two tests use the
 * real /dev and the process environment, and they skip on machines with a GPU. Each of them calls
 * clearChoices first, so variables left by the shell or by earlier tests cannot sway the choice.
 */
#include "app/scenebackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestSceneBackend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsGpuDevices_data();
    void findsGpuDevices();
    void skipsDeviceItCannotOpen();
    void softwareOnlyWhereOpenGlIsSoftware_data();
    void softwareOnlyWhereOpenGlIsSoftware();
    void softwareKeepsOpenGlOut();
    void usersOpenGlChoiceStands();
};

void TestSceneBackend::findsGpuDevices_data()
{
    // Names are relative to the fake device root; a trailing slash makes a folder only, and any
    // other name becomes an empty file.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("found");
    QTest::newRow("no dri folder") << QStringList{} << false;
    QTest::newRow("empty dri folder") << QStringList{"dri/"} << false;
    QTest::newRow("only links by path") << QStringList{"dri/by-path/"} << false;
    QTest::newRow("render node") << QStringList{"dri/renderD128"} << true;
    QTest::newRow("card node alone") << QStringList{"dri/card0"} << true;
    QTest::newRow("nvidia control") << QStringList{"nvidiactl"} << true;
    // In these rows only render nodes, card nodes and nvidiactl count as GPUs; a framebuffer,
    // nvidia-uvm and a dri control node do not.
    QTest::newRow("other devices") << QStringList{"fb0", "nvidia-uvm", "dri/controlD64"} << false;
}

void TestSceneBackend::findsGpuDevices()
{
    QFETCH(QStringList, files);
    QFETCH(bool, found);
    QTemporaryDir dev;
    for (const QString& name : files) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dev.path()).mkpath(name));
            continue;
        }
        // The parent folder is made first; for "nvidiactl" the parent is ".", the root itself,
        // which already exists.
        QVERIFY(QDir(dev.path()).mkpath(QFileInfo(name).path()));
        QFile file(dev.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(SceneBackend::gpuDeviceOpen(dev.path()), found);
}

// A node the user may not open (no "video" or "render" group) is no GPU for us.
void TestSceneBackend::skipsDeviceItCannotOpen()
{
    // Permission bits do not stop root, so the read-only node would count as a GPU.
    if (::geteuid() == 0) QSKIP("root opens every file");
    QTemporaryDir dev;
    QVERIFY(QDir(dev.path()).mkpath(QStringLiteral("dri")));
    QFile node(dev.filePath(QStringLiteral("dri/renderD128")));
    QVERIFY(node.open(QIODevice::WriteOnly));
    // The node exists but its owner may only read it, and the expected result is false, so
    // existence alone is not enough.
    QVERIFY(node.setPermissions(QFileDevice::ReadOwner));
    QVERIFY(!SceneBackend::gpuDeviceOpen(dev.path()));
}

void TestSceneBackend::softwareOnlyWhereOpenGlIsSoftware_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<bool>("software");
    QTest::newRow("no gpu") << QStringList{} << false << true;
    QTest::newRow("gpu") << QStringList{} << true << false;
    // Mesa's switch forces software even with a GPU, whether it is written as "1" or "True", while
    // "0" leaves the GPU in use.
    QTest::newRow("gpu, mesa told software") << QStringList{"LIBGL_ALWAYS_SOFTWARE=1"} << true << true;
    QTest::newRow("gpu, mesa switch in words") << QStringList{"LIBGL_ALWAYS_SOFTWARE=True"} << true << true;
    QTest::newRow("gpu, mesa switch off") << QStringList{"LIBGL_ALWAYS_SOFTWARE=0"} << true << false;
    // Any backend or graphics API the user names makes wantsSoftware return false, even without a
    // GPU.
    QTest::newRow("user's backend stands") << QStringList{"QT_QUICK_BACKEND=rhi"} << false << false;
    QTest::newRow("user's legacy backend stands") << QStringList{"QMLSCENE_DEVICE=x"} << false << false;
    QTest::newRow("user's graphics api stands") << QStringList{"QSG_RHI_BACKEND=vulkan"} << false << false;
    // An empty value counts as unset, so the no-GPU rule still picks software.
    QTest::newRow("empty choice is none") << QStringList{"QT_QUICK_BACKEND="} << false << true;
}

void TestSceneBackend::softwareOnlyWhereOpenGlIsSoftware()
{
    QFETCH(QStringList, env);
    QFETCH(bool, gpu);
    QFETCH(bool, software);
    // The environment starts empty rather than copying the system one, so the shell's variables
    // cannot change the rows.
    QProcessEnvironment environment;
    for (const QString& pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QCOMPARE(SceneBackend::wantsSoftware(environment, gpu), software);
}

namespace {

QStringList gMessages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gMessages << message;
}

void clearChoices()
{
    // These are the user's choices and the switch that the later tests expect choose and
    // applicationStarted to honour.
    for (const char* name :
         {"QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND", "LIBGL_ALWAYS_SOFTWARE"})
        qunsetenv(name);
}

} // namespace

// Drawing in software, Qt's X11 plug-in is told to leave OpenGL out while the
// application starts; the notices that provokes are dropped, others pass, and
// the switch is gone from the environment once the application exists.
void TestSceneBackend::softwareKeepsOpenGlOut()
{
    // With a GPU the software path is not taken, so the switch this test looks for would never be
    // set.
    if (SceneBackend::gpuDeviceOpen(QStringLiteral("/dev"))) QSKIP("this machine has a GPU device");
    clearChoices();
    gMessages.clear();
    // The framework's own handler is put back before any comparison, so failures are reported
    // normally and are not collected.
    const QtMessageHandler testsOwn = qInstallMessageHandler(collect);
    QVERIFY(SceneBackend::choose());
    // It is read between choose and applicationStarted, the window in which the switch must be
    // "none".
    const QByteArray during = qgetenv("QT_XCB_GL_INTEGRATION");
    qWarning("QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled");
    // The trailing newline is part of the test: this notice must be dropped even with it.
    qWarning("No suitable graphics backend found\n");
    qWarning("a notice of its own");
    SceneBackend::applicationStarted();
    const bool left = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    qInstallMessageHandler(testsOwn);
    QCOMPARE(during, QByteArray("none"));
    QCOMPARE(gMessages, QStringList{QStringLiteral("a notice of its own")});
    QVERIFY(!left);
}

void TestSceneBackend::usersOpenGlChoiceStands()
{
    if (SceneBackend::gpuDeviceOpen(QStringLiteral("/dev"))) QSKIP("this machine has a GPU device");
    clearChoices();
    // A value the user set before choose must survive applicationStarted.
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    QVERIFY(SceneBackend::choose());
    SceneBackend::applicationStarted();
    QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("xcb_egl"));
    qunsetenv("QT_XCB_GL_INTEGRATION");
}

QTEST_GUILESS_MAIN(TestSceneBackend)
#include "test_scenebackend.moc"
