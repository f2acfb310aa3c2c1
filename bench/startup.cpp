// Start-up time, memory and idle CPU of the browser as a user runs it: the
// built vesk-browser with lists/ and tor/ beside it, against a bare Qt
// WebEngine window (same engine flags, one view) loading a small local page,
// and the same bare window loading the new-tab page, so the page's own cost
// shows apart from the browser's. The bare window also loads the new-tab page
// as a static page of the same look (no scripts, no animations; made at build
// time), so what the page's machinery costs shows apart from what its look does.
//
// Each sample is a fresh process on an X server of its own (Xvfb, software
// rendering), with a session bus of its own as on a desktop. A child counts as
// loaded when it appends "first page loaded" to its start-up log; the parent
// polls that file the same way for every kind. The kinds run interleaved in a
// rotating order, and each ratio is taken per round, so a busy machine slows
// both sides of a ratio alike.
// Run it through scripts/bench.sh (loopback-only network namespace).
//
// Arguments: [rounds (21)] [memory rounds (3; 0 skips memory and idle CPU)].
// VESK_BENCH_BASELINE names another vesk-browser (say, a build of the main
// branch, with lists/ and tor/ beside it): it runs as one more kind in the same
// rounds, so a change is measured against its baseline on the same machine load.
// Memory is weighed 5 s after load and again at 15 s: the engine keeps the tiles
// a page stops drawing with for about 5 s, so the first figure can still hold
// what the page's opening animation left behind. Both are taken on the start
// page, before any web request: the rule list's tables are mapped by then, but
// none of their pages is in memory until a request reaches them.
// Memory is also given per process (main, zygote, renderer...), and
// `bench_startup --pages ROUNDS URL...` weighs pages in the bare window alone,
// e.g. the new-tab page against trimmed copies of it in a scratch folder.
// Without a GPU the browser draws its web views with Qt Quick's software
// renderer and makes no OpenGL context, while the bare window keeps Qt's
// default (OpenGL, here Mesa's software rasteriser); the "bare, software" kind
// draws like the browser, so the ratio against it is the browser's own cost
// apart from the renderer's.

#include "app/processentry.h"
#include "app/scenebackend.h"
#include "storage/vesksettings.h"
#include "tor/startupnote.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr char kLoadedNote[] = "first page loaded";
constexpr int kWidth = 1248;
constexpr int kHeight = 768;

// "bare, software": the bare window drawing its view with Qt Quick's software
// renderer and without OpenGL, as the browser does on a machine without a GPU;
// against it the browser's own cost shows apart from the renderer's.
enum Kind { Browser, Bare, BareSoftware, BareNewTab, BareStatic, Baseline, KindCount };
const char* const kKindNames[KindCount] = {"vesk-browser",   "bare window",        "bare, software",
                                           "bare + new-tab", "bare + static copy", "baseline vesk"};

int runBareChild(int argc, char** argv, const QUrl& url)
{
    registerVeskScheme();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            composeChromiumFlags(VeskSettings::defaults(), false, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    QApplication app(argc, argv);
    QWebEngineView view;
    QObject::connect(
        &view, &QWebEngineView::loadFinished, &app, [] { startupNote(QLatin1String(kLoadedNote)); },
        Qt::SingleShotConnection);
    view.resize(kWidth, kHeight);
    view.show();
    view.load(url);
    return app.exec();
}

// A helper process of the benchmark's (the X server, the session bus), stopped
// on every way out.
struct StopProcess
{
    void operator()(QProcess* process) const
    {
        process->terminate();
        if (!process->waitForFinished(5000)) process->kill();
        process->waitForFinished();
        delete process;
    }
};
using OwnProcess = std::unique_ptr<QProcess, StopProcess>;

// An X server of our own, so the children draw as on a desktop without a GPU.
OwnProcess startXvfb(QString* display)
{
    for (int n = 400 + ::getpid() % 300, tries = 0; tries < 40; ++n, ++tries) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
        OwnProcess xvfb(new QProcess);
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1366x860x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb->waitForStarted(5000)) return nullptr;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        for (int i = 0; i < 100 && !QFile::exists(socket) && xvfb->state() == QProcess::Running; ++i)
            QThread::msleep(50);
        if (QFile::exists(socket) && xvfb->state() == QProcess::Running) {
            *display = QStringLiteral(":%1").arg(n);
            return xvfb;
        }
        xvfb->kill();
        xvfb->waitForFinished();
    }
    return nullptr;
}

// A session bus of our own, as every desktop session has one. Without it, a
// child's first use of the bus (Qt's accessibility bridge asks for it as the
// first window comes up) tries to start one through dbus-launch: about 6 ms
// of waiting that no user pays. Every child gets its address.
OwnProcess startSessionBus()
{
    OwnProcess bus(new QProcess);
    bus->start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QByteArray line;
    while (bus->waitForStarted(5000) && !line.contains('\n') && bus->waitForReadyRead(5000))
        line += bus->readAllStandardOutput();
    const QByteArray address = line.trimmed();
    if (address.isEmpty()) {
        std::fprintf(stderr, "no session bus of our own (dbus-daemon): the children start without one\n");
        return nullptr;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return bus;
}

QList<qint64> processTree(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // The command name may hold spaces; the fields after it do not.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) children[fields.at(1).toLongLong()] << pid;
    }
    QList<qint64> tree{root};
    for (int i = 0; i < tree.size(); ++i)
        tree << children.value(tree.at(i));
    return tree;
}

qint64 parentPid(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

QString engineType(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // The engine may set its processes' titles, which joins the arguments
    // with spaces in place of the NULs between them.
    QString type, sub;
    for (const QByteArray& arg : file.readAll().replace('\0', ' ').split(' ')) {
        if (arg.startsWith("--type=")) type = QString::fromLatin1(arg.mid(7));
        if (arg.startsWith("--utility-sub-type="))
            sub = QString::fromLatin1(arg.mid(19)).section(QLatin1Char('.'), 0, 0);
    }
    return sub.isEmpty() ? type : type + QLatin1Char(':') + sub;
}

// What a process of the tree is: "main" for the root, else the engine's
// --type, so the trees compare part by part. The engine runs its GPU and
// network work inside the main process here; a renderer is forked from the
// zygote and may keep the zygote's command line, so it is told by its parent.
QString processKind(qint64 pid, qint64 root)
{
    if (pid == root) return QStringLiteral("main");
    const QString type = engineType(pid);
    if (type.isEmpty()) return QStringLiteral("other");
    if (type == QLatin1String("zygote") && engineType(parentPid(pid)) == QLatin1String("zygote"))
        return QStringLiteral("renderer");
    return type;
}

struct ProcessMemory
{
    QString kind;
    double pssMiB = 0;
    double anonMiB = 0; // Pss_Anon + Pss_Shmem: what the process made, not the libraries it maps
};

QList<ProcessMemory> treeMemory(qint64 root)
{
    QList<ProcessMemory> out;
    for (qint64 pid : processTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) continue;
        ProcessMemory m;
        m.kind = processKind(pid, root);
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const double mib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong() / 1024.0;
            if (line.startsWith("Pss:")) m.pssMiB = mib;
            if (line.startsWith("Pss_Anon:") || line.startsWith("Pss_Shmem:")) m.anonMiB += mib;
        }
        out << m;
    }
    return out;
}

double totalPss(const QList<ProcessMemory>& tree)
{
    double sum = 0;
    for (const ProcessMemory& m : tree)
        sum += m.pssMiB;
    return sum;
}

double totalAnon(const QList<ProcessMemory>& tree)
{
    double sum = 0;
    for (const ProcessMemory& m : tree)
        sum += m.anonMiB;
    return sum;
}

// User and system CPU seconds of the whole tree so far.
double treeCpuSeconds(qint64 root)
{
    const double tick = double(::sysconf(_SC_CLK_TCK));
    double seconds = 0;
    for (qint64 pid : processTree(root)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (fields.size() > 13) seconds += (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / tick;
    }
    return seconds;
}

class Child
{
public:
    Child(Kind kind, const QString& self, const QString& browser, const QString& baseline, const QString& display,
          const QUrl& plainPage)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("VESK_STARTUP_LOG"), QStringLiteral("1"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (kind == BareSoftware) {
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
            env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        }
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        log = tmp.path() + QStringLiteral("/vesk-startup.log");
        clock.start();
        if (kind == Browser || kind == Baseline)
            process.start(kind == Browser ? browser : baseline, {});
        else
            process.start(self,
                          {QStringLiteral("--child"), kind == BareNewTab   ? QStringLiteral("qrc:/newtab.html")
                                                      : kind == BareStatic ? QStringLiteral("qrc:/newtab-static.html")
                                                                           : plainPage.toString()});
    }
    ~Child()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Milliseconds from start to the loaded note, or -1.
    double waitLoaded()
    {
        QFile file(log);
        while (clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
            if (file.exists() && file.open(QIODevice::ReadOnly)) {
                const bool loaded = file.readAll().contains(kLoadedNote);
                file.close();
                if (loaded) return clock.nsecsElapsed() / 1e6;
            }
            QThread::usleep(1000);
        }
        return -1;
    }
    qint64 pid() const { return process.processId(); }

private:
    QTemporaryDir tmp;
    QString log;
    QProcess process;
    QElapsedTimer clock;
};

double quantile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1) + 0.5)];
}

// Per-round sums of each kind of process in one tree, reported as medians.
class MemoryBreakdown
{
public:
    void add(const QList<ProcessMemory>& tree)
    {
        QMap<QString, ProcessMemory> round;
        QMap<QString, int> count;
        for (const ProcessMemory& m : tree) {
            round[m.kind].pssMiB += m.pssMiB;
            round[m.kind].anonMiB += m.anonMiB;
            ++count[m.kind];
        }
        for (auto it = round.cbegin(); it != round.cend(); ++it) {
            pss[it.key()].push_back(it->pssMiB);
            anon[it.key()].push_back(it->anonMiB);
            counts[it.key()] = std::max(counts.value(it.key()), count.value(it.key()));
        }
    }
    // "main 80.1/30.2, renderer 60.3/40.1, ..." as PSS/anonymous MiB.
    QByteArray line() const
    {
        QStringList parts;
        for (auto it = pss.cbegin(); it != pss.cend(); ++it) {
            const int n = counts.value(it.key());
            parts << QStringLiteral("%1%2 %3/%4")
                         .arg(it.key(), n > 1 ? QStringLiteral("(x%1)").arg(n) : QString())
                         .arg(quantile(it.value(), 0.5), 0, 'f', 1)
                         .arg(quantile(anon.value(it.key()), 0.5), 0, 'f', 1);
        }
        return parts.join(QStringLiteral(", ")).toUtf8();
    }

private:
    QMap<QString, std::vector<double>> pss, anon;
    QMap<QString, int> counts;
};

// The memory figures of every kind at one moment after load.
struct MemoryTable
{
    std::vector<double> pss[KindCount], anon[KindCount];
    MemoryBreakdown parts[KindCount];
    std::vector<double> pssRatio, anonRatio, softwarePssRatio;
};

// Gives the child's largest top-level window the input focus, as a window
// manager does with a new window; Xvfb has none, so without this the browser's
// window never becomes active and its pages never move. The connection stays
// open while the window is measured: the window did not always become active
// when it closed at once.
class WindowFocus
{
public:
    WindowFocus(const QString& display, qint64 pid) : c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(c)) return;
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        const xcb_atom_t pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        int bestArea = 0;
        for (int i = 0; tree && pidAtom != XCB_ATOM_NONE && i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = xcb_query_tree_children(tree)[i];
            xcb_get_property_reply_t* prop =
                xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = prop && xcb_get_property_value_length(prop) == 4 &&
                              *static_cast<const uint32_t*>(xcb_get_property_value(prop)) == uint32_t(pid);
            std::free(prop);
            if (!ours) continue;
            xcb_get_window_attributes_reply_t* attrs =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            const int area = geometry ? geometry->width * geometry->height : 0;
            std::free(geometry);
            if (mapped && area > bestArea) {
                window = w;
                bestArea = area;
            }
        }
        std::free(tree);
        if (window == XCB_WINDOW_NONE) return;
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~WindowFocus() { xcb_disconnect(c); }
    WindowFocus(const WindowFocus&) = delete;
    WindowFocus& operator=(const WindowFocus&) = delete;
    bool focused() const { return window != XCB_WINDOW_NONE; }

private:
    xcb_connection_t* c;
    xcb_window_t window = XCB_WINDOW_NONE;
};

// CPU share of one core over a window that starts `fromMs` after load.
double idleCpuPercent(Child& child, int fromMs, int lengthMs)
{
    QThread::msleep(fromMs);
    const double before = treeCpuSeconds(child.pid());
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(lengthMs);
    return 100.0 * (treeCpuSeconds(child.pid()) - before) / (clock.nsecsElapsed() / 1e9);
}

// bench_startup --pages ROUNDS URL...: only the memory of the bare window on
// each page, interleaved, to weigh trimmed copies of a page against each other.
int comparePages(int argc, char** argv)
{
    const int rounds = std::max(1, std::atoi(argv[2]));
    QList<QUrl> pages;
    for (int i = 3; i < argc; ++i)
        pages << QUrl::fromUserInput(QString::fromLocal8Bit(argv[i]), QDir::currentPath());
    QString display;
    const OwnProcess xvfb = startXvfb(&display);
    if (!xvfb) return 1;
    const OwnProcess bus = startSessionBus();
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<std::vector<double>> pss(pages.size()), anon(pages.size());
    std::vector<MemoryBreakdown> parts(pages.size());
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < pages.size(); ++k) {
            const int page = (i + k) % pages.size();
            Child child(Bare, self, QString(), QString(), display, pages.at(page));
            if (child.waitLoaded() < 0) return 1;
            QThread::msleep(5000);
            const QList<ProcessMemory> tree = treeMemory(child.pid());
            pss[page].push_back(totalPss(tree));
            anon[page].push_back(totalAnon(tree));
            parts[page].add(tree);
        }
    }
    std::printf(
        "PSS and anonymous MiB of the bare window's tree 5 s after load, %d rounds (median; then per process)\n",
        rounds);
    for (int k = 0; k < pages.size(); ++k)
        std::printf("  %-24s %7.1f %7.1f  %s\n", qPrintable(pages.at(k).fileName()), quantile(pss[k], 0.5),
                    quantile(anon[k], 0.5), parts[k].line().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        char* childArgv[] = {argv[0], nullptr};
        return runBareChild(1, childArgv, QUrl(QString::fromUtf8(argv[2])));
    }

    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--pages") == 0) return comparePages(argc, argv);
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 21;
    const int memoryRounds = argc >= 3 ? std::max(0, std::atoi(argv[2])) : 3;
    const QString self = QCoreApplication::applicationFilePath();
    const QString browser = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath() +
                            QStringLiteral("/vesk-browser");
    if (!QFile::exists(browser)) {
        std::fprintf(stderr, "no %s: build the program first\n", qPrintable(browser));
        return 1;
    }
    const QString baseline = qEnvironmentVariable("VESK_BENCH_BASELINE");
    if (!baseline.isEmpty() && !QFileInfo(baseline).isExecutable()) {
        std::fprintf(stderr, "VESK_BENCH_BASELINE: no executable %s\n", qPrintable(baseline));
        return 1;
    }
    const int kinds = baseline.isEmpty() ? Baseline : KindCount;
    const QString browserDir = QFileInfo(browser).path();
    std::printf("browser: %s (lists/filter-ubol.txt %s, tor/ %s)\n", qPrintable(browser),
                QFile::exists(browserDir + QStringLiteral("/lists/filter-ubol.txt")) ? "present" : "MISSING",
                QFile::exists(browserDir + QStringLiteral("/tor/tor")) ? "present" : "MISSING");
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QByteArray chosen = env.value(QStringLiteral("QT_QUICK_BACKEND")).toLocal8Bit();
    const QByteArray bare = chosen.isEmpty() ? QByteArrayLiteral("Qt's default") : chosen;
    const bool software = SceneBackend::wantsSoftware(env, SceneBackend::gpuDeviceOpen(QStringLiteral("/dev")));
    std::printf("web views drawn by: vesk-browser %s, bare window %s, bare, software: software without OpenGL\n",
                software ? "software without OpenGL" : bare.constData(), bare.constData());

    QString display;
    const OwnProcess xvfb = startXvfb(&display);
    if (!xvfb) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    const OwnProcess bus = startSessionBus();
    QTemporaryDir pageDir;
    const QString pagePath = pageDir.path() + QStringLiteral("/plain.html");
    {
        QFile page(pagePath);
        if (!page.open(QIODevice::WriteOnly)) return 1;
        page.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Plain</title></head>"
                   "<body style=\"background:#0e0e0e;color:#e4e4e4;font:15px sans-serif\">"
                   "<h1>A small local page</h1><p>One heading, one paragraph.</p></body></html>");
    }
    const QUrl plainPage = QUrl::fromLocalFile(pagePath);

    auto sample = [&](Kind kind) {
        Child child(kind, self, browser, baseline, display, plainPage);
        return child.waitLoaded();
    };
    // Warm the page cache of every binary and library once.
    for (int k = 0; k < kinds; ++k)
        sample(Kind(k));
    if (!baseline.isEmpty()) std::printf("baseline: %s\n", qPrintable(baseline));

    std::vector<double> ms[KindCount];
    std::vector<double> ratio, softwareRatio, pageRatio, machineryRatio, baselineRatio, baselineSoftwareRatio,
        changeRatio;
    for (int i = 0; i < rounds; ++i) {
        double round[KindCount];
        for (int k = 0; k < kinds; ++k) {
            const Kind kind = Kind((i + k) % kinds);
            round[kind] = sample(kind);
            if (round[kind] < 0) {
                std::fprintf(stderr, "a %s sample did not load\n", kKindNames[kind]);
                return 1;
            }
            ms[kind].push_back(round[kind]);
        }
        ratio.push_back(round[Browser] / round[Bare]);
        softwareRatio.push_back(round[Browser] / round[BareSoftware]);
        pageRatio.push_back(round[BareNewTab] / round[Bare]);
        machineryRatio.push_back(round[BareNewTab] / round[BareStatic]);
        if (kinds > Baseline) {
            baselineRatio.push_back(round[Baseline] / round[Bare]);
            baselineSoftwareRatio.push_back(round[Baseline] / round[BareSoftware]);
            changeRatio.push_back(round[Browser] / round[Baseline]);
        }
    }

    std::printf("\nstart to first loaded page, %d interleaved rounds (ms: median [p10, p90])\n", rounds);
    for (int k = 0; k < kinds; ++k)
        std::printf("  %-18s %8.1f  [%.1f, %.1f]\n", kKindNames[k], quantile(ms[k], 0.5), quantile(ms[k], 0.1),
                    quantile(ms[k], 0.9));
    std::printf("  per-round ratio vesk/bare:         median %.2f  [p10 %.2f, p90 %.2f]\n", quantile(ratio, 0.5),
                quantile(ratio, 0.1), quantile(ratio, 0.9));
    std::printf("  per-round ratio vesk/bare,software: median %.2f  [p10 %.2f, p90 %.2f]\n",
                quantile(softwareRatio, 0.5), quantile(softwareRatio, 0.1), quantile(softwareRatio, 0.9));
    std::printf("  per-round ratio bare+new-tab/bare: median %.2f  [p10 %.2f, p90 %.2f]\n", quantile(pageRatio, 0.5),
                quantile(pageRatio, 0.1), quantile(pageRatio, 0.9));
    std::printf("  per-round ratio bare+new-tab/bare+static copy: median %.2f  [p10 %.2f, p90 %.2f]\n",
                quantile(machineryRatio, 0.5), quantile(machineryRatio, 0.1), quantile(machineryRatio, 0.9));
    if (!baselineRatio.empty()) {
        std::printf("  per-round ratio baseline/bare:     median %.2f  [p10 %.2f, p90 %.2f]\n",
                    quantile(baselineRatio, 0.5), quantile(baselineRatio, 0.1), quantile(baselineRatio, 0.9));
        std::printf("  per-round ratio baseline/bare,software: median %.2f  [p10 %.2f, p90 %.2f]\n",
                    quantile(baselineSoftwareRatio, 0.5), quantile(baselineSoftwareRatio, 0.1),
                    quantile(baselineSoftwareRatio, 0.9));
        std::printf("  per-round ratio vesk/baseline:     median %.2f  [p10 %.2f, p90 %.2f]\n",
                    quantile(changeRatio, 0.5), quantile(changeRatio, 0.1), quantile(changeRatio, 0.9));
    }
    std::fflush(stdout);
    if (memoryRounds == 0) return 0;

    // Each child is weighed twice: 5 s after load, and again 10 s later, once the
    // engine has let go of what the page's first seconds left behind (it keeps the
    // tiles a page stops drawing with for about 5 s, to use them again).
    const int moments[] = {5, 15};
    constexpr int momentCount = int(std::size(moments));
    MemoryTable tables[momentCount];
    for (int i = 0; i < memoryRounds; ++i) {
        double round[momentCount][KindCount], roundAnon[momentCount][KindCount];
        for (int k = 0; k < kinds; ++k) {
            const Kind kind = Kind((i + k) % kinds);
            Child child(kind, self, browser, baseline, display, plainPage);
            if (child.waitLoaded() < 0) return 1;
            for (int m = 0; m < momentCount; ++m) {
                QThread::msleep((moments[m] - (m ? moments[m - 1] : 0)) * 1000);
                const QList<ProcessMemory> tree = treeMemory(child.pid());
                round[m][kind] = totalPss(tree);
                roundAnon[m][kind] = totalAnon(tree);
                tables[m].pss[kind].push_back(round[m][kind]);
                tables[m].anon[kind].push_back(roundAnon[m][kind]);
                tables[m].parts[kind].add(tree);
            }
        }
        for (int m = 0; m < momentCount; ++m) {
            tables[m].pssRatio.push_back(round[m][Browser] / round[m][Bare]);
            tables[m].anonRatio.push_back(roundAnon[m][Browser] / roundAnon[m][Bare]);
            tables[m].softwarePssRatio.push_back(round[m][Browser] / round[m][BareSoftware]);
        }
    }
    // PSS shares each library page among every process that maps it, on the
    // whole machine: anything else running Qt lowers it. The anonymous part
    // is what the tree itself made, and does not move with the neighbours.
    for (int m = 0; m < momentCount; ++m) {
        const MemoryTable& t = tables[m];
        std::printf("\nPSS of the process tree %d s after load, %d rounds (MiB, median; anonymous part beside it)\n",
                    moments[m], memoryRounds);
        for (int k = 0; k < kinds; ++k)
            std::printf("  %-18s %8.1f  %8.1f\n", kKindNames[k], quantile(t.pss[k], 0.5), quantile(t.anon[k], 0.5));
        std::printf("  per-round ratio vesk/bare: median %.2f (anonymous %.2f); vesk/bare,software: median %.2f\n",
                    quantile(t.pssRatio, 0.5), quantile(t.anonRatio, 0.5), quantile(t.softwarePssRatio, 0.5));
        std::printf("per process, PSS/anonymous MiB (median of the rounds; anonymous = Pss_Anon + Pss_Shmem)\n");
        for (int k = 0; k < kinds; ++k)
            std::printf("  %-18s %s\n", kKindNames[k], t.parts[k].line().constData());
    }
    std::fflush(stdout);

    // The float runs while the window is active and there was input in the
    // last 20 s. Each window gets the focus once loaded, as from a window
    // manager, and no input after: the first span is someone there (the float
    // moves), the second "nobody there" (it has stopped). The bare window's
    // pages hear nothing of its focus and move until their 20 s are up. The
    // X server's own share (it copies what the window draws) is not in the
    // tree: about 1 % of a core while the float moves in the browser.
    std::printf("\nCPU of the process tree while the page sits idle (%% of one core, %dx%d)\n", kWidth, kHeight);
    std::printf("  %-18s %12s %12s   (window focused at load, no input)\n", "", "2-7 s", "25-30 s");
    for (int k = 0; k < kinds; ++k) {
        Child child(Kind(k), self, browser, baseline, display, plainPage);
        if (child.waitLoaded() < 0) return 1;
        const WindowFocus focus(display, child.pid());
        if (!focus.focused()) std::fprintf(stderr, "no window of %s to focus\n", kKindNames[k]);
        const double early = idleCpuPercent(child, 2000, 5000);
        const double late = idleCpuPercent(child, 18000, 5000);
        std::printf("  %-18s %11.1f%% %11.1f%%\n", kKindNames[k], early, late);
        std::fflush(stdout);
    }
    return 0;
}
