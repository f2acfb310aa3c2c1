#include "app/processentry.h"

#include "app/engineswitches.h"
#include "app/graphicscaches.h"
#include "app/launchurls.h"
#include "app/onionizerefusal.h"
#include "app/scenebackend.h"
#include "app/signalquit.h"
#include "browser/extensionscheme.h"
#include "browser/originalflags.h"
#include "browser/searchengine.h"
#include "storage/settingsstore.h"
#include "tor/onionizestartup.h"
#include "tor/tordiagnostics.h"
#include "tor/torintegrity.h"
#include "tor/torsocksport.h"
#include "ui/i18n.h"
#include "ui/startupwarmup.h"
#include "ui/theme.h"
#include "veskversion.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

// Chromium's own wall between web pages and private networks. It judges the
// address a connection really reached, so it also sees a name that a DNS
// server maps to this machine or the local network, which the request filter
// cannot. In this engine it stops the sub-resources, frames, workers and
// redirects of insecure pages; WebSockets and top-level navigations still go.
const char kPrivateNetworkFeatures[] = "BlockInsecurePrivateNetworkRequests,"
                                       "BlockInsecurePrivateNetworkRequestsFromPrivate,"
                                       "BlockInsecurePrivateNetworkRequestsFromUnknown,"
                                       "BlockInsecurePrivateNetworkRequestsForNavigations,"
                                       "PrivateNetworkAccessForWorkers,"
                                       "PrivateNetworkAccessSendPreflights,"
                                       "PrivateNetworkAccessRespectPreflightResults";

// The name of a switch token without its dashes and value, or empty for a
// token that is no switch. Chromium accepts "--" and "-" before a name.
QByteArray switchName(const QByteArray& token)
{
    QByteArray name = token;
    if (name.startsWith("--"))
        name = name.mid(2);
    else if (name.startsWith('-'))
        name = name.mid(1);
    else
        return QByteArray();
    const int eq = name.indexOf('=');
    if (eq >= 0) name.truncate(eq);
    return name;
}

// Chromium keeps only the last copy of a switch, so feature lists are merged:
// ours first, then those of `flags`, which lose their own copies of the switch.
QByteArray mergedFeatureSwitch(const char* name, const QByteArray& ours, QByteArray& flags)
{
    QByteArrayList features;
    if (!ours.isEmpty()) features << ours;
    QByteArrayList kept;
    for (const QByteArray& token : flags.simplified().split(' ')) {
        if (token.isEmpty()) continue;
        if (switchName(token) == name) {
            const QByteArray value = token.mid(token.indexOf('=') + 1);
            if (token.contains('=') && !value.isEmpty()) features << value;
        } else {
            kept << token;
        }
    }
    flags = kept.join(' ');
    if (features.isEmpty()) return QByteArray();
    return " --" + QByteArray(name) + '=' + features.join(',');
}

VeskSettings loadSettings()
{
    SettingsStore store;
    return store.load();
}

// Opens the pages named on the command line: the first in the start tab.
void openLaunchUrls(MainWindow& window)
{
    const LaunchUrls::Parsed launch =
        LaunchUrls::fromArguments(QCoreApplication::arguments().mid(1), QDir::currentPath());
    for (const QString& refused : launch.refused)
        std::fprintf(stderr, "Vesk: not opening \"%s\": only web addresses and files can be opened\n",
                     qPrintable(refused));
    for (int i = 0; i < launch.urls.size(); ++i) {
        QWebEngineView* view = i == 0 ? window.currentView() : nullptr;
        if (view)
            view->load(launch.urls.at(i));
        else
            window.addTab(launch.urls.at(i));
    }
}

int runWindow(int argc, char** argv, const CommandLine& cmd, const StartupHooks* hooks)
{
    SearchEngine::takeInherited();

    // Every file and folder this process and the engine create is the user's
    // alone from the start, instead of being created open and narrowed later.
    ::umask(077);

    if (qgetenv("VESK_ALLOW_DEBUG") != "1") ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    registerVeskScheme();

    recordOriginalChromiumFlags();
    const VeskSettings settings = loadSettings();
    const QByteArray flags = composeChromiumFlags(settings, cmd.tor, originalChromiumFlags().value);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    // The engine reports its graphics set-up on every start; keep the terminal
    // for our own diagnostics unless the user asked for Qt's logging.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    GraphicsCaches::keepOffDisk();
    // Without a GPU the web views draw in software, and the window with them.
    SceneBackend::choose();
    // Frames of the window (software composition) come and go in blocks of a
    // few MB. glibc raises its mapping threshold past such blocks once one is
    // freed, and from then keeps them in the heap: tens of MB held after an
    // animated page. A fixed threshold hands them back as they are freed.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    QApplication app(argc, argv);
    SceneBackend::applicationStarted();
    // A logout, `kill` or Ctrl+C ends the session as closing the window does:
    // settings saved, vault locked, the wipe on exit, Tor stopped below. Also
    // while Onionize starts up or its refusal is shown.
    SignalQuit signalQuit;
    bool signalled = false;
    QObject::connect(&signalQuit, &SignalQuit::quitRequested, &app, [&signalled] {
        signalled = true;
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The session bus connection, the font, the image and icon plug-ins, the
    // MIME database, the interface texts, the application's icon and the
    // toolbar's icons load while the engine starts; the window waits for them
    // before its first widget. The theme colours the toolbar's icons.
    Theme::setCurrent(settings.theme);
    QList<QByteArray> icons;
    for (const QString& path : MainWindow::toolbarIcons())
        icons << Theme::iconSvg(path);
    StartupWarmup::start(icons, MainWindow::toolbarIconSize() * qApp->devicePixelRatio());
    QGuiApplication::setDesktopFileName(QStringLiteral("vesk-browser"));
    QCoreApplication::setApplicationName(QStringLiteral("VeskBrowser"));
    QCoreApplication::setApplicationVersion(QLatin1String(VeskVersion::kVersion));
    QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));

    I18n::setLanguage(settings.language);

    std::unique_ptr<QProcess> torProcess;
    if (cmd.tor) {
        OnionizeStartup startup = runOnionizeStartup();
        torProcess.reset(startup.torProcess);
        if (!startup.refusal.isEmpty()) {
            StartupWarmup::finish();
            QApplication::setWindowIcon(MainWindow::appIcon());
            reportOnionizeRefusal(startup.refusal);
            return 3;
        }
    }

    auto* window = new MainWindow(cmd.anon, cmd.tor);
    window->show();
    openLaunchUrls(*window);
    if (hooks && hooks->windowShown) hooks->windowShown(*window);
    signalQuit.install();
    // A signal that came while no event loop ran has already closed the window.
    const int status = signalled ? 0 : QApplication::exec();
    delete window;

    if (torProcess) {
        const QString dataDir = TorIntegrity::dataDir();
        torProcess->terminate();
        torProcess->waitForFinished(2000);
        torProcess.reset();
        if (!dataDir.isEmpty()) QDir(dataDir).removeRecursively();
    }
    return status;
}

} // namespace

CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine cmd;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--anon") == 0) {
            cmd.anon = true;
        } else if (std::strcmp(arg, "--tor") == 0) {
            cmd.tor = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            cmd.console = CommandLine::Console::Version;
            return cmd;
        } else if (std::strcmp(arg, "--verify-tor") == 0) {
            cmd.console = CommandLine::Console::VerifyTor;
            return cmd;
        } else if (std::strcmp(arg, "--tor-circuit") == 0) {
            cmd.console = CommandLine::Console::TorCircuit;
            if (i + 1 < argc) cmd.circuitHost = QString::fromLocal8Bit(argv[i + 1]);
            return cmd;
        }
    }
    // A Tor window on a disk profile would mix Tor and clearnet state.
    if (cmd.tor) cmd.anon = true;
    return cmd;
}

QByteArray composeChromiumFlags(const VeskSettings& settings, bool tor, const QByteArray& inherited)
{
    QByteArray flags("--autoplay-policy=no-user-gesture-required");
    if (settings.theme == QLatin1String("vesk"))
        flags += " --blink-settings=preferredColorScheme=0";
    else if (settings.theme == QLatin1String("light"))
        flags += " --blink-settings=preferredColorScheme=1";
    if (settings.lowRamMode) flags += " --process-per-site --renderer-process-limit=3 --enable-low-end-device-mode";

    QByteArray kept = tor ? EngineSwitches::keptForOnionize(inherited) : inherited;
    flags += mergedFeatureSwitch("enable-features", kPrivateNetworkFeatures, kept);
    flags += mergedFeatureSwitch("disable-features", settings.lowRamMode ? "BackForwardCache" : "", kept);
    if (!kept.isEmpty()) flags += ' ' + kept;
    if (tor) flags += ' ' + EngineSwitches::torSwitches(kTorSocksPort);
    return flags;
}

void registerVeskScheme()
{
    QWebEngineUrlScheme scheme(QByteArrayLiteral("vesk"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);
    ExtensionScheme::registerScheme();
}

int runProcess(int argc, char** argv, const StartupHooks* hooks)
{
    const CommandLine cmd = parseCommandLine(argc, argv);
    switch (cmd.console) {
    case CommandLine::Console::Version:
        std::printf("Vesk Browser %s\n", VeskVersion::kVersion);
        return 0;
    case CommandLine::Console::VerifyTor: {
        QCoreApplication app(argc, argv);
        return TorDiagnostics::bundleReport();
    }
    case CommandLine::Console::TorCircuit: {
        QCoreApplication app(argc, argv);
        return TorDiagnostics::circuitReport(cmd.circuitHost, QString());
    }
    case CommandLine::Console::None:
        break;
    }
    return runWindow(argc, argv, cmd, hooks);
}
