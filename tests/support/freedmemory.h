#pragma once

#include <QByteArray>

// Watches the heap for a secret that is freed without being wiped: while a
// watch is on, every block handed back to the C library (free, and the old
// block of a realloc that moves) is searched for the secret, as UTF-8 bytes
// and as UTF-16. Linking this file replaces free and realloc of the whole test
// executable, so it lives in a file of its own that only such tests pull in.
namespace FreedMemory {

// Starts counting freed blocks that hold secret (at least 8 bytes).
void watch(const QByteArray& secret);
// Stops and returns how many freed blocks held it.
int stop();

} // namespace FreedMemory
