#include "webtestmain.h"

#include "app/processentry.h"
#include "testenv.h"

#include <QCoreApplication>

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
