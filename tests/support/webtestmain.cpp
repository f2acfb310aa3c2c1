#include "webtestmain.h"

#include "app/processentry.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace WebTest {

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
