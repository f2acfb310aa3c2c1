// Window-thread cost of typing into the settings page's extra block list when
// it holds 5,000 hosts: a real window with its settings tab, keys sent to the
// editor 50 ms apart (a quick typist), thread CPU time measured per 50 ms
// slot, so a slot in which a coalesced save runs counts that save. The
// settings are plain (no vault): a sealed save adds the encryption of the
// record. Run it through scripts/bench.sh (loopback-only network namespace).

#include "app/processentry.h"
#include "storage/settingsstore.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kHosts = 5000;
constexpr int kKeys = 120;
constexpr int kGapMs = 50;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    registerVeskScheme();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            composeChromiumFlags(VeskSettings::defaults(), false, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VeskBrowser"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));

    {
        QStringList hosts;
        for (int i = 0; i < kHosts; ++i)
            hosts << QStringLiteral("tracker-%1.example%2.com").arg(i).arg(i % 97);
        SettingsStore store;
        VeskSettings settings = store.load();
        settings.filterExtra = hosts.join(QLatin1Char('\n'));
        store.save(settings);
    }

    MainWindow window(false, false);
    window.show();
    QEventLoop loaded;
    QObject::connect(window.currentView(), &QWebEngineView::loadFinished, &loaded, &QEventLoop::quit);
    QTimer::singleShot(30000, &loaded, &QEventLoop::quit);
    loaded.exec();
    window.showSettings();
    spin(1500); // the cards' fade-in

    QPlainTextEdit* editor = nullptr;
    for (QPlainTextEdit* edit : window.findChildren<QPlainTextEdit*>())
        if (edit->accessibleName() == I18n::tr("filter.extra")) editor = edit;
    if (!editor || !editor->isEnabled() || editor->blockCount() < kHosts) {
        std::fprintf(stderr, "no editable extra block list of %d lines\n", kHosts);
        return 1;
    }
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QKeyEvent newline(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\n"));
    QApplication::sendEvent(editor, &newline);
    spin(500);

    std::vector<double> keyMs, slotMs;
    const double start = threadCpuMs();
    for (int i = 0; i < kKeys; ++i) {
        const QChar c = QLatin1Char(char('a' + i % 26));
        const double before = threadCpuMs();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, c);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, c);
        QApplication::sendEvent(editor, &press);
        QApplication::sendEvent(editor, &release);
        QCoreApplication::processEvents();
        keyMs.push_back(threadCpuMs() - before);
        spin(kGapMs);
        slotMs.push_back(threadCpuMs() - before);
    }
    const double total = threadCpuMs() - start;
    // The last keystroke must reach the settings file.
    window.close();
    spin(400);

    std::printf("typing into a %d-line block list, %d keys %d ms apart (window-thread CPU, ms)\n", kHosts, kKeys,
                kGapMs);
    std::printf("  keystroke alone:       median %6.2f  p90 %6.2f  max %6.2f\n", quantile(keyMs, 0.5),
                quantile(keyMs, 0.9), quantile(keyMs, 1.0));
    std::printf("  50 ms slot with saves: median %6.2f  p90 %6.2f  max %6.2f\n", quantile(slotMs, 0.5),
                quantile(slotMs, 0.9), quantile(slotMs, 1.0));
    std::printf("  per keystroke overall: %6.2f\n", total / kKeys);
    return 0;
}
