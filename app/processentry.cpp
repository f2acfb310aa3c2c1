#include "app/processentry.h"

#include "app/onionizerefusal.h"
#include "browser/originalflags.h"
#include "browser/searchengine.h"
#include "storage/settingsstore.h"
#include "tor/onionizestartup.h"
#include "tor/tordiagnostics.h"
#include "tor/torintegrity.h"
#include "tor/torsocksport.h"
#include "ui/i18n.h"
#include "veskversion.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QProcess>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/prctl.h>

namespace {

const char* const kFontFamilies[] = {"Noto Sans", "Cantarell", "Ubuntu", "DejaVu Sans"};

// Chromium accepts "--" and "-" before a switch name.
bool isProxySwitch(const QByteArray& token)
{
    QByteArray name = token;
    if (name.startsWith("--"))
        name = name.mid(2);
    else if (name.startsWith('-'))
        name = name.mid(1);
    else
        return false;
    const int eq = name.indexOf('=');
    if (eq >= 0) name.truncate(eq);
    return name.startsWith("proxy-") || name == "no-proxy-server";
}

QByteArray withoutProxySwitches(const QByteArray& flags)
{
    QByteArrayList kept;
    for (const QByteArray& token : flags.simplified().split(' '))
        if (!token.isEmpty() && !isProxySwitch(token)) kept << token;
    return kept.join(' ');
}

VeskSettings loadSettings()
{
    SettingsStore store;
    return store.load();
}

void setApplicationFont()
{
    for (const char* family : kFontFamilies) {
        if (QFontDatabase::hasFamily(QLatin1String(family))) {
            QFont font{QString::fromLatin1(family)};
            font.setPointSize(10);
            QApplication::setFont(font);
            return;
        }
    }
}

int runWindow(int argc, char** argv, const CommandLine& cmd, const StartupHooks* hooks)
{
    SearchEngine::takeInherited();

    if (qgetenv("VESK_ALLOW_DEBUG") != "1") ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    registerVeskScheme();

    recordOriginalChromiumFlags();
    const QByteArray flags = composeChromiumFlags(loadSettings(), cmd.tor, originalChromiumFlags().value);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    // The engine reports its graphics set-up on every start; keep the terminal
    // for our own diagnostics unless the user asked for Qt's logging.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    setApplicationFont();
    QGuiApplication::setDesktopFileName(QStringLiteral("vesk-browser"));
    QCoreApplication::setApplicationName(QStringLiteral("VeskBrowser"));
    QCoreApplication::setApplicationVersion(QLatin1String(VeskVersion::kVersion));
    QCoreApplication::setOrganizationName(QStringLiteral("Vesk"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vesk-browser.png")));

    I18n::setLanguage(loadSettings().language);

    std::unique_ptr<QProcess> torProcess;
    if (cmd.tor) {
        OnionizeStartup startup = runOnionizeStartup();
        torProcess.reset(startup.torProcess);
        if (!startup.refusal.isEmpty()) {
            reportOnionizeRefusal(startup.refusal);
            return 3;
        }
    }

    auto* window = new MainWindow(cmd.anon, cmd.tor);
    window->show();
    if (hooks && hooks->windowShown) hooks->windowShown(*window);
    const int status = QApplication::exec();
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
    if (settings.lowRamMode)
        flags += " --process-per-site --renderer-process-limit=3 --enable-low-end-device-mode"
                 " --disable-features=BackForwardCache";

    const QByteArray kept = tor ? withoutProxySwitches(inherited) : inherited;
    if (!kept.isEmpty()) flags += ' ' + kept;
    if (tor) {
        flags += " --proxy-server=socks5://127.0.0.1:" + QByteArray::number(kTorSocksPort);
        flags += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    }
    return flags;
}

void registerVeskScheme()
{
    QWebEngineUrlScheme scheme(QByteArrayLiteral("vesk"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);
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
