#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class MainWindow;
struct VeskSettings;

// The program's command line, examined left to right; console options act at once.
struct CommandLine
{
    enum class Console { None, Version, VerifyTor, TorCircuit };
    bool anon = false;
    bool tor = false;
    Console console = Console::None;
    QString circuitHost;
};

CommandLine parseCommandLine(int argc, char** argv);

// The flags the web engine reads at start-up: ours first, then the inherited
// value. An Onionize process keeps only the inherited switches the engine
// would honour, without proxy or host-mapping ones, and ends with the Tor
// switches, because Chromium honours the last copy of a repeated switch.
QByteArray composeChromiumFlags(const VeskSettings& settings, bool tor, const QByteArray& inherited);

// Registers the vesk: scheme and the extensions' one; must run before the QApplication exists.
void registerVeskScheme();

// Test and benchmark seams: called once the window is shown.
struct StartupHooks
{
    std::function<void(MainWindow&)> windowShown;
};

// The whole program: console modes, or the window and its event loop.
int runProcess(int argc, char** argv, const StartupHooks* hooks = nullptr);
