/*
 * Sets up the web engine before a QApplication exists and gives tests small waiting helpers.
 * prepare() must run first: it reserves the port and appends --proxy-server to
 * QTWEBENGINE_CHROMIUM_FLAGS, which the engine reads at start-up. proxyPort() later returns that
 * same port. EngineArguments instead moves those flags into argv.
 */
#include "webtestmain.h"

#include "app/processentry.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace WebTest {

// A function-local static keeps the port from prepare() for proxyPort(); it stays 0 until
// prepare() runs.
static quint16& port()
{
    static quint16 value = 0;
    return value;
}

void prepare()
{
    registerVeskScheme();
    port() = TestEnv::reserveFreePort();
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The flag is appended after a blank, so flags already in the variable are kept.
    flags += " --proxy-server=http://127.0.0.1:" + QByteArray::number(port());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

quint16 proxyPort()
{
    return port();
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("VeskBrowser"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));
}

} // namespace WebTest

namespace WebTest {

bool waitForLoad(QWebEngineView* view, int timeoutMs)
{
    QSignalSpy spy(view, &QWebEngineView::loadFinished);
    if (!spy.wait(timeoutMs)) return false;
    return spy.first().first().toBool();
}

QVariant runJs(QWebEnginePage* page, const QString& script, int timeoutMs)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&done] { return done; }, timeoutMs)) return QVariant();
    return result;
}

} // namespace WebTest

namespace WebTest {

EngineArguments::EngineArguments(char* program, const QByteArrayList& extra)
{
    // simplified() collapses runs of blanks and empty pieces are skipped, so "  --a   --b " yields
    // --a and --b.
    for (const QByteArray& flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").simplified().split(' '))
        if (!flag.isEmpty()) switches << flag;
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    switches << extra;
    pointers.push_back(program);
    // Qt 6 hands the engine only the arguments after this one.
    static char separator[] = "--webEngineArgs";
    pointers.push_back(separator);
    // The pointers point into the buffers of switches, so switches must not change afterwards.
    // count leaves out the closing null pointer that argv ends with.
    for (QByteArray& flag : switches)
        pointers.push_back(flag.data());
    count = int(pointers.size());
    pointers.push_back(nullptr);
}

} // namespace WebTest
