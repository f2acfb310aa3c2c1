// Start-up time to the first loaded new-tab page: the browser against a bare
// Qt WebEngine window (same engine flags, one view, the same local page).
// Each sample is a fresh process; the parent times it from start to the
// child's "loaded" line. Run it through scripts/bench.sh.

#include "app/processentry.h"
#include "storage/vesksettings.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void reportLoaded()
{
    std::fputs("loaded\n", stdout);
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

int runBrowserChild(char* program)
{
    char* argv[] = {program, nullptr};
    StartupHooks hooks;
    hooks.windowShown = [](MainWindow& window) {
        QObject::connect(window.currentView(), &QWebEngineView::loadFinished, qApp, [] { reportLoaded(); });
    };
    return runProcess(1, argv, &hooks);
}

int runBareChild(int argc, char** argv)
{
    registerVeskScheme();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            composeChromiumFlags(VeskSettings::defaults(), false, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    QApplication app(argc, argv);
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [] { reportLoaded(); });
    view.resize(1280, 800);
    view.show();
    view.load(QUrl(QStringLiteral("qrc:/newtab.html")));
    return app.exec();
}

double sampleMs(const QString& self, const QString& mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(self, {QStringLiteral("--child"), mode});
    while (child.waitForReadyRead(60000)) {
        if (child.readAllStandardOutput().contains("loaded")) {
            const double ms = clock.nsecsElapsed() / 1e6;
            child.waitForFinished(30000);
            return ms;
        }
    }
    child.kill();
    child.waitForFinished();
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return std::strcmp(argv[2], "bare") == 0 ? runBareChild(1, argv) : runBrowserChild(argv[0]);

    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> browser, bare;
    sampleMs(self, QStringLiteral("browser")); // warm the page cache of both binaries' libraries
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so neither side always runs on a warmer machine.
        const bool browserFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isBrowser = (k == 0) == browserFirst;
            const double ms = sampleMs(self, isBrowser ? QStringLiteral("browser") : QStringLiteral("bare"));
            if (ms < 0) {
                std::fprintf(stderr, "a %s sample did not load\n", isBrowser ? "browser" : "bare");
                return 1;
            }
            (isBrowser ? browser : bare).push_back(ms);
        }
    }
    const double b = median(browser), w = median(bare);
    std::printf("start-up to loaded new-tab page, median of %d runs\n", rounds);
    std::printf("  vesk-browser: %8.1f ms\n  bare window:  %8.1f ms\n  ratio:        %8.2f\n", b, w, b / w);
    return 0;
}
