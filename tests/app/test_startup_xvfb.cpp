// Starts the real executable on an X server of its own (Xvfb), waits until the
// new-tab page has loaded (asked through the engine's DevTools endpoint on
// loopback), takes a screenshot and checks that the window is really drawn,
// by the renderer the browser picks for this machine (software without a GPU),
// and, drawing in software, without loading an OpenGL driver.

#include "app/scenebackend.h"

#include "../support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace {

QProcess* gXvfb = nullptr;
QString gDisplay;

// Starts Xvfb on a free display number; the test's own GUI connects to it.
bool startXvfb()
{
    for (int n = 90 + ::getpid() % 300, tries = 0; tries < 40; ++n, ++tries) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
        auto* xvfb = new QProcess;
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1366x860x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb->waitForStarted(5000)) {
            delete xvfb;
            return false;
        }
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        for (int i = 0; i < 100 && !QFile::exists(socket) && xvfb->state() == QProcess::Running; ++i)
            QThread::msleep(50);
        if (QFile::exists(socket) && xvfb->state() == QProcess::Running) {
            gXvfb = xvfb;
            gDisplay = QStringLiteral(":%1").arg(n);
            return true;
        }
        xvfb->kill();
        xvfb->waitForFinished();
        delete xvfb;
    }
    return false;
}

// The page list of the engine's DevTools endpoint, or an empty array.
QJsonArray devToolsPages(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(500)) return {};
    socket.write("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(1000))
        reply += socket.readAll();
    reply += socket.readAll();
    const int body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QJsonArray() : QJsonDocument::fromJson(reply.mid(body + 4)).array();
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The environments the browser's own children (the engine's zygotes) started with.
QList<QByteArray> childEnvironments(qint64 parent)
{
    QList<QByteArray> environments;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) continue;
        const QByteArray stat = procFile(pid, "stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent) environments << procFile(pid, "environ");
    }
    return environments;
}

} // namespace

class TestStartupXvfb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsWindowWithNewTabPage();
};

void TestStartupXvfb::showsWindowWithNewTabPage()
{
    const quint16 devtools = TestEnv::reserveFreePort();
    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), gDisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VESK_STARTUP_LOG"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
               env.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")) +
                   QStringLiteral(" --remote-debugging-port=%1").arg(devtools));
    browser.setProcessEnvironment(env);
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(TestEnv::browserExecutable(), {});
    QVERIFY(browser.waitForStarted());

    bool loaded = false;
    for (int i = 0; i < 120 && !loaded && browser.state() == QProcess::Running; ++i) {
        QTest::qWait(250);
        for (const QJsonValue& page : devToolsPages(devtools)) {
            const QJsonObject o = page.toObject();
            if (o.value(QLatin1String("url")).toString() == QLatin1String("qrc:/newtab.html") &&
                o.value(QLatin1String("title")).toString() == QLatin1String("New Tab"))
                loaded = true;
        }
    }
    QVERIFY2(loaded, "the new-tab page did not load");
    QTest::qWait(1500); // let the compositor paint the page

    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString file = TestEnv::artifactsDir() + QStringLiteral("/startup-newtab.png");
    QVERIFY(shot.save(file));
    QVERIFY2(distinctColours(shot) > 8, qPrintable(QStringLiteral("blank screenshot: %1").arg(file)));
    // The window is centred on the screen, and its lower middle shows the dark
    // page rather than the X server's empty background.
    const QColor page = shot.pixelColor(shot.width() / 2, shot.height() * 4 / 5);
    QVERIFY2(page != shot.pixelColor(1, 1), "the window does not cover the middle of the screen");

    QFile log(QDir::tempPath() + QStringLiteral("/vesk-startup.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const bool software = SceneBackend::wantsSoftware(env, SceneBackend::gpuDeviceOpen(QStringLiteral("/dev")));
    QVERIFY(log.readAll().split('\n').contains(software ? "scene software" : "scene default"));
    if (software) {
        // Nothing draws through OpenGL then, and Mesa's software driver would
        // bring LLVM with it: tens of MiB and tens of milliseconds.
        const QByteArray maps = procFile(browser.processId(), "maps");
        QVERIFY(!maps.isEmpty());
        QVERIFY2(!maps.contains("/dri/") && !maps.contains("libLLVM"), "an OpenGL driver is loaded");
        // The switch that keeps it out is Qt's alone, not the processes' the browser starts.
        const QList<QByteArray> environments = childEnvironments(browser.processId());
        QVERIFY(!environments.isEmpty());
        for (const QByteArray& environment : environments)
            QVERIFY(!environment.contains("QT_XCB_GL_INTEGRATION="));
    }

    browser.terminate();
    QVERIFY(browser.waitForFinished(10000));
}

int main(int argc, char** argv)
{
    if (!startXvfb()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    qputenv("DISPLAY", gDisplay.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 1;
    {
        QApplication app(argc, argv);
        TestStartupXvfb tc;
        status = QTest::qExec(&tc, argc, argv);
    }
    // Only after our own connection to the X server is closed.
    gXvfb->terminate();
    gXvfb->waitForFinished(5000);
    delete gXvfb;
    return status;
}

#include "test_startup_xvfb.moc"
