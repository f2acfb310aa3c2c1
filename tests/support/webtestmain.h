#pragma once

#include <QApplication>
#include <QTest>
#include <QVariant>

#include <vector>

class QWebEnginePage;
class QWebEngineView;

// Web-engine tests: everything the engine needs before the QApplication
// exists. Pages reach made-up hosts (site.test) through a local HTTP proxy on
// proxyPort(), which the test starts with TestHttpServer::listen(proxyPort()).
namespace WebTest {

// Registers the vesk: scheme, reserves the proxy port and adds the proxy flag
// to QTWEBENGINE_CHROMIUM_FLAGS.
void prepare();
quint16 proxyPort();
// Application names as the program sets them, so settings land in the test's config home.
void nameApplication();

// Waits for the view's next loadFinished; returns its ok flag (false on time-out).
bool waitForLoad(QWebEngineView* view, int timeoutMs = 30000);
// Runs a script in the page's main world and waits for its result.
QVariant runJs(QWebEnginePage* page, const QString& script, int timeoutMs = 10000);

// Chromium switches whose values hold blanks (--host-resolver-rules) cannot
// travel in QTWEBENGINE_CHROMIUM_FLAGS, which the engine splits at blanks.
// This moves the variable's switches, and `extra`, into arguments for the
// QApplication, which the engine reads when the variable is not set.
class EngineArguments
{
public:
    EngineArguments(char* program, const QByteArrayList& extra);
    int& argc() { return count; }
    char** argv() { return pointers.data(); }

private:
    QByteArrayList switches;
    std::vector<char*> pointers;
    int count = 0;
};

} // namespace WebTest

#define VESK_WEBTEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        WebTest::prepare();                                                                                            \
        QApplication app(argc, argv);                                                                                  \
        WebTest::nameApplication();                                                                                    \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
