#pragma once

#include <QString>

// Appends one line to the start-up log ($TMPDIR/vesk-startup.log) when
// VESK_STARTUP_LOG is exactly "1"; otherwise does nothing.
void startupNote(const QString& text);
