// The page cost of element hiding: a page of 2,000 elements with class names
// of its own, loaded with the rule list's element hiding on and off, rounds
// interleaved. Reports the median load time of each, their ratio, and how long
// after the load the generic rules for the page's names were in place.
//
// Left out: pages with many rules of their own (a site's specific rules), pages that
// keep changing after the load, and the style work of the generic rules, which
// arrive after the load (the second figure says when).
//
//   bench_elementhiding [path/to/filter-hide.txt] [rounds]

#include "browser/elementhiding.h"
#include "browser/elementhider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The page: rows of cards, each with class names of its own, a few that the lists hide.
QByteArray pageHtml()
{
    QByteArray html = "<!doctype html><html><head><title>bench</title><style>.card{padding:2px;margin:1px;"
                      "border:1px solid #ccc}.row{display:flex}</style></head><body>";
    for (int row = 0; row < 200; ++row) {
        html += "<div class='row row-" + QByteArray::number(row) + "'>";
        for (int col = 0; col < 9; ++col) {
            const QByteArray n = QByteArray::number(row * 10 + col);
            html += "<div class='card card-" + n + " shop-item' id='item-" + n + "'><span class='title-" + n +
                    "'>Item " + n + "</span></div>";
        }
        html += "</div>";
        if (row % 50 == 0) html += "<div class='banner-ad adsbygoogle-box'>ad</div>";
    }
    return html + "</body></html>";
}

// Answers every request with the page; nothing is cached.
class PageServer : public QTcpServer
{
public:
    QByteArray body = pageHtml();

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n")) return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

class HidingPage : public QWebEnginePage
{
public:
    HidingPage(QWebEngineProfile* profile, const ElementHiding* rules, const bool* on) : QWebEnginePage(profile)
    {
        hider = new ElementHider(this, [rules, on]() -> const ElementHiding* { return *on ? rules : nullptr; });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame) hider->prepare(url);
        return true;
    }

private:
    ElementHider* hider = nullptr;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString path = args.value(1, app.applicationDirPath() + QStringLiteral("/../lists/filter-hide.txt"));
    const int rounds = qMax(5, args.value(2, QStringLiteral("20")).toInt());

    ElementHiding rules;
    if (!rules.load(path)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    PageServer server;
    // Not 127.0.0.1 nor localhost: the lists turn generic hiding off on those pages.
    const QHostAddress address(QStringLiteral("127.0.0.2"));
    if (!server.listen(address)) return 1;
    const QUrl url(QStringLiteral("http://%1:%2/").arg(address.toString()).arg(server.serverPort()));

    QWebEngineProfile profile;
    bool on = false;
    HidingPage page(&profile, &rules, &on);

    auto loadOnce = [&](bool hiding, double* settledMs) {
        on = hiding;
        QEventLoop loop;
        QElapsedTimer timer;
        double loadedMs = -1;
        auto c = QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&] {
            loadedMs = timer.nsecsElapsed() / 1e6;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        timer.start();
        page.load(url);
        loop.exec();
        QObject::disconnect(c);
        // Until the generic rules for the page's names are in: the ads are hidden.
        if (settledMs) {
            *settledMs = -1;
            for (int i = 0; i < 400 && *settledMs < 0; ++i) {
                bool done = false;
                page.runJavaScript(QStringLiteral("getComputedStyle(document.querySelector('.banner-ad')).display"),
                                   QWebEngineScript::MainWorld, [&](const QVariant& v) {
                                       if (v.toString() == QLatin1String("none"))
                                           *settledMs = timer.nsecsElapsed() / 1e6;
                                       done = true;
                                   });
                while (!done)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                if (*settledMs < 0) {
                    QEventLoop pause;
                    QTimer::singleShot(5, &pause, &QEventLoop::quit);
                    pause.exec();
                }
            }
        }
        return loadedMs;
    };

    // Warm up the engine and the page's process.
    for (int i = 0; i < 3; ++i) {
        loadOnce(false, nullptr);
        loadOnce(true, nullptr);
    }
    std::vector<double> off;
    std::vector<double> withHiding;
    std::vector<double> settled;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so that neither always follows the other.
        double s = -1;
        if (round % 2) {
            off.push_back(loadOnce(false, nullptr));
            withHiding.push_back(loadOnce(true, &s));
        } else {
            withHiding.push_back(loadOnce(true, &s));
            off.push_back(loadOnce(false, nullptr));
        }
        settled.push_back(s);
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < off.size(); ++i)
        ratios.push_back(withHiding[i] / off[i]);
    std::printf("hiding rules   %s: %d generic, %d specific, %d exceptions\n", qPrintable(path), rules.genericCount(),
                rules.specificCount(), rules.exceptionCount());
    std::printf("page           2,000 elements with class names of their own, %d rounds\n", rounds);
    std::printf("load           hiding off median %.1f ms, on %.1f ms, ratio median %.3f (per round)\n", median(off),
                median(withHiding), median(ratios));
    std::printf("generic rules  in place %.1f ms after the load started (median)\n", median(settled));
    return 0;
}
