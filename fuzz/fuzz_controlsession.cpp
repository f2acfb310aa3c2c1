// Arbitrary bytes as Tor's side of a whole control session: the first byte
// sets how the rest is cut into reads (0: all at once), the rest are Tor's
// replies from the answer to AUTHENTICATE on. Every session must end exactly
// once, and every line sent must be one of the read-only commands, with
// nothing from Tor in it but a fingerprint or an IPv4 address.
#include "tor/controlsession.h"

#include <QByteArray>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

const QByteArray kCookie(32, '\x5a');

// Checked here independently of CircuitQuery's own checks.
bool isUpperHex40(const QByteArray& text)
{
    if (text.size() != 40) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool isDottedQuad(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4) return false;
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (const char c : part)
            if (c < '0' || c > '9') return false;
    }
    return true;
}

bool isAllowed(const QByteArray& line, bool first)
{
    if (!line.endsWith("\r\n")) return false;
    const QByteArray command = line.chopped(2);
    if (command.contains('\r') || command.contains('\n')) return false;
    if (first) return command == "AUTHENTICATE " + kCookie.toHex();
    if (command == "GETINFO circuit-status" || command == "GETINFO stream-status") return true;
    if (command.startsWith("GETINFO ns/id/")) return isUpperHex40(command.mid(14));
    if (command.startsWith("GETINFO ip-to-country/")) return isDottedQuad(command.mid(22));
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int chunk = data[0] == 0 ? INT_MAX : int(data[0]);
    const QByteArray replies(reinterpret_cast<const char*>(data + 1), int(size - 1));

    int sent = 0;
    int ended = 0;
    TorControl::Circuit result;
    ControlSession* session = nullptr;
    ControlSession s(
        QStringLiteral("example.org"), QStringLiteral("1.2.3.4"),
        [&](const QByteArray& line) {
            const bool first = sent++ == 0;
            if (ended || !isAllowed(line, first)) __builtin_trap();
            // One command at a time, and queries only once authenticated.
            if (session && (session->pendingCount() != 1 || (!first && !session->isAuthenticated()))) __builtin_trap();
        },
        [&](const TorControl::Circuit& circuit) {
            ++ended;
            result = circuit;
        });
    session = &s;
    s.authenticate(kCookie);
    for (int at = 0; at < replies.size() && !s.isFinished(); at += chunk)
        s.receive(replies.mid(at, chunk));
    // Tor fell silent: the session's time limit ends whatever is left.
    s.fail(TorControl::Failure::Other, QStringLiteral("control port did not answer in time"));
    s.receive("250 OK\r\n");

    if (ended != 1 || !s.isFinished()) __builtin_trap();
    if (result.known) {
        if (!s.isAuthenticated() || result.hops.size() < 3 || result.pick == TorControl::Pick::None) __builtin_trap();
        for (const TorControl::Hop& hop : result.hops)
            if (!isUpperHex40(hop.fingerprint.toLatin1())) __builtin_trap();
    }
    return 0;
}
