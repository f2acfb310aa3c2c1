#pragma once

#include <QtGlobal>

// The bundled Tor's SOCKS port on 127.0.0.1: the engine's proxy flag of an
// Onionize process, the port owner check, tor's own arguments and the exit
// probe all name this one port.
inline constexpr quint16 kTorSocksPort = 9250;
