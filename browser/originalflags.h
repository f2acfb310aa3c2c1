#pragma once

#include <QByteArray>

// QTWEBENGINE_CHROMIUM_FLAGS as this process found it, before its own flags
// were added; a child process (Onionize) gets this value back, not ours.
struct InheritedVariable
{
    bool recorded = false; // false until the process entry has read it
    bool present = false;
    QByteArray value;
};

// Reads the variable as it is now. The process entry calls this once, before
// it composes and sets the engine's flags.
void recordOriginalChromiumFlags();
InheritedVariable originalChromiumFlags();
