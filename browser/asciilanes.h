#pragma once

#include <QtGlobal>

// ASCII case folding a 64-bit word at a time, for the request filter's hot
// paths: lanes of sizeof(Char) bytes (one for Latin-1, two for UTF-16).
namespace AsciiLanes {

template <typename Char> constexpr quint64 kLanes = sizeof(Char) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;

// Whether every lane holds ASCII (below 0x80).
template <typename Char> inline bool allAscii(quint64 word)
{
    return !(word & ((sizeof(Char) == 1 ? 0x80 : 0xff80) * kLanes<Char>));
}

// "A" to "Z" lowered in every lane; bytes of 0x80 and above stay as they are, and
// two-byte lanes must hold ASCII. In each lane's low seven bits, bit 7 of
// `low7 + (0x80 - 'A')` says ">= 'A'" and of `low7 + (0x7f - 'Z')` "> 'Z'".
template <typename Char> inline quint64 lower(quint64 word)
{
    constexpr quint64 lanes = kLanes<Char>;
    const quint64 low7 = word & (0x7f * lanes);
    const quint64 upper = (low7 + (0x80 - 'A') * lanes) & ~(low7 + (0x7f - 'Z') * lanes) & ~word & (0x80 * lanes);
    return word | upper >> 2;
}

} // namespace AsciiLanes
