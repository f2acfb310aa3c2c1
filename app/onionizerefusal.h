#pragma once

#include <QString>

// Shows a refused Onionize start-up on standard error and in a message box
// that blocks until closed; the process then ends with status 3.
void reportOnionizeRefusal(const QString& refusal);
