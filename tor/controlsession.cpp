/*
 * Runs the circuit query as a chain of callbacks. Each command queues a handler, receive() splits
 * the byte stream into lines, ControlReplyReader assembles replies, and each finished reply goes
 * to the oldest handler. The order is authenticate, circuit-status, stream-status, one ns/id query
 * per relay, chooseCircuit, then one ip-to-country query per address, each step sending the next
 * from its handler. Results build up in m_circuit, and both fail() and the last country step end
 * in finish(), which hands m_circuit to the finisher once.
 */
#include "tor/controlsession.h"

#include "storage/cryptobox.h"

#include <QDateTime>

#include <cstring>

namespace {

constexpr int kCookieSize = 32;
// 4 << 20 is 4 MiB, the most bytes receive() keeps while no CR LF has arrived.
constexpr int kMaxPendingBytes = 4 << 20;

} // namespace

using TorControl::Failure;
using TorControl::Hop;

ControlSession::ControlSession(const QString& tabHost, const QString& checkIp, Writer writer, Finisher finisher)
    : m_tabHost(tabHost), m_checkIp(checkIp), m_writer(std::move(writer)), m_finisher(std::move(finisher))
{
}

void ControlSession::authenticate(const QByteArray& cookie)
{
    if (m_finished) return;
    if (cookie.size() != kCookieSize) return fail(Failure::Auth, QStringLiteral("control cookie missing or malformed"));
    // Written digit by digit into one buffer, so that the only copies of the
    // cookie's hex text are the ones wiped here and in send().
    static const char kDigits[] = "0123456789abcdef";
    static const char kVerb[] = "AUTHENTICATE ";
    const int verbSize = int(sizeof kVerb) - 1;
    // 13 bytes of verb plus 64 hex digits, 77 in all.
    QByteArray command(verbSize + 2 * kCookieSize, Qt::Uninitialized);
    std::memcpy(command.data(), kVerb, size_t(verbSize));
    for (int i = 0; i < kCookieSize; ++i) {
        const auto byte = static_cast<unsigned char>(cookie.at(i));
        // For example, a byte 0xA7 becomes 'a' then '7'.
        command[verbSize + 2 * i] = kDigits[byte >> 4];
        command[verbSize + 2 * i + 1] = kDigits[byte & 0x0f];
    }
    send(command, [this](const ControlReply& reply) {
        if (reply.code != 250) return fail(Failure::Auth, QStringLiteral("Tor refused the control cookie"));
        m_authenticated = true;
        readCircuits();
    });
    // send() has already passed its own copy to the writer, so this buffer is no longer needed.
    CryptoBox::wipe(command);
}

void ControlSession::send(const QByteArray& command, Handler handler)
{
    // Queued before writing, so handlers stay in the order their commands went out and match Tor's
    // replies in turn.
    m_pending.append(std::move(handler));
    QByteArray line(command.size() + 2, Qt::Uninitialized);
    std::memcpy(line.data(), command.constData(), size_t(command.size()));
    line[command.size()] = '\r';
    line[command.size() + 1] = '\n';
    m_writer(line);
    CryptoBox::wipe(line);
}

void ControlSession::receive(const QByteArray& bytes)
{
    if (m_finished) return;
    m_buffer += bytes;
    for (;;) {
        // A handler run below may have ended the session.
        if (m_finished) return;
        const int end = m_buffer.indexOf("\r\n");
        if (end < 0) break;
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        const ControlReplyReader::Step step = m_reader.feedLine(line);
        if (step == ControlReplyReader::Step::Error)
            return fail(Failure::Other, QStringLiteral("unexpected control reply"));
        if (step != ControlReplyReader::Step::Complete) continue;
        const ControlReply reply = m_reader.takeReply();
        // Replies in the 600–699 range are skipped without taking a handler, so they never answer
        // a command.
        if (reply.code >= 600 && reply.code <= 699) continue; // asynchronous event
        if (m_pending.isEmpty()) continue;
        const Handler handler = m_pending.takeFirst();
        handler(reply);
    }
    // Checked after the loop, so only bytes still waiting for CR LF count against the limit.
    if (m_buffer.size() > kMaxPendingBytes) fail(Failure::Other, QStringLiteral("unexpected control reply"));
}

void ControlSession::fail(Failure kind, const QString& text)
{
    if (m_finished) return;
    m_circuit.known = false;
    m_circuit.failure = kind;
    m_circuit.error = text;
    finish();
}

void ControlSession::finish()
{
    if (m_finished) return;
    m_finished = true;
    m_pending.clear();
    m_circuit.at = QDateTime::currentDateTime();
    // The finisher is cleared before it runs, so it is called at most once.
    Finisher finisher = std::move(m_finisher);
    m_finisher = nullptr;
    if (finisher) finisher(m_circuit);
}

void ControlSession::readCircuits()
{
    send(QByteArrayLiteral("GETINFO circuit-status"), [this](const ControlReply& reply) {
        if (reply.code != 250)
            return fail(Failure::Other, QStringLiteral("GETINFO circuit-status failed (%1)").arg(reply.code));
        for (const QString& line : reply.values(QStringLiteral("circuit-status")))
            if (auto c = CircuitQuery::usableCircuit(line)) m_circuits << *c;
        send(QByteArrayLiteral("GETINFO stream-status"), [this](const ControlReply& streams) {
            // A failed stream-status leaves the streams empty instead of ending the query.
            if (streams.code == 250) m_streams = streams.values(QStringLiteral("stream-status"));
            if (m_circuits.isEmpty())
                return fail(Failure::NoCircuit, QStringLiteral("Tor has no built circuit for web traffic yet"));
            // Each fingerprint is queued once, even when several circuits share a relay.
            for (const CircuitQuery::RawCircuit& c : std::as_const(m_circuits))
                for (const QString& fp : c.fingerprints)
                    if (!m_relays.contains(fp) && !m_relayQueue.contains(fp)) m_relayQueue << fp;
            nextRelay();
        });
    });
}

void ControlSession::nextRelay()
{
    while (!m_relayQueue.isEmpty()) {
        const QString fp = m_relayQueue.takeFirst();
        if (!CircuitQuery::isFingerprint(fp)) continue; // never send what Tor did not give as a fingerprint
        // One query at a time: its handler records the hop and calls nextRelay() again, and the
        // return below ends this pass.
        send(QByteArray("GETINFO ns/id/").append(fp.toLatin1()), [this, fp](const ControlReply& reply) {
            Hop hop;
            hop.fingerprint = fp;
            // A failed lookup still stores a hop that holds just the fingerprint.
            if (reply.code == 250) CircuitQuery::readRelay(reply.values(QStringLiteral("ns/id/") + fp), &hop);
            m_relays.insert(fp, hop);
            nextRelay();
        });
        return;
    }
    // Reached once the queue is empty, so every queued lookup has answered.
    chooseCircuit();
}

void ControlSession::chooseCircuit()
{
    const CircuitQuery::Choice choice = CircuitQuery::choose(m_circuits, m_streams, m_relays, m_tabHost, m_checkIp);
    // choose() runs only with at least one circuit, because an empty list ends the query in
    // readCircuits.
    const CircuitQuery::RawCircuit& chosen = m_circuits.at(choice.index);
    m_circuit.pick = choice.pick;
    m_circuit.id = chosen.id;
    m_circuit.target = choice.target;
    m_circuit.hops = CircuitQuery::hopsOf(chosen, m_relays);
    // Circuits that share the chosen one's conflux id are its other legs, and their hops are kept
    // as well.
    if (!chosen.confluxId.isEmpty()) {
        for (int i = 0; i < m_circuits.size(); ++i) {
            if (i != choice.index && m_circuits.at(i).confluxId == chosen.confluxId)
                m_circuit.legs << CircuitQuery::hopsOf(m_circuits.at(i), m_relays);
        }
    }
    // Each address is queued once across the main path and all legs.
    auto queue = [this](const QList<Hop>& hops) {
        for (const Hop& h : hops)
            if (!h.address.isEmpty() && !m_countryQueue.contains(h.address)) m_countryQueue << h.address;
    };
    queue(m_circuit.hops);
    for (const QList<Hop>& leg : std::as_const(m_circuit.legs))
        queue(leg);
    nextCountry();
}

void ControlSession::nextCountry()
{
    while (!m_countryQueue.isEmpty()) {
        const QString address = m_countryQueue.takeFirst();
        // Addresses that are not IPv4 are dropped and never sent.
        if (!CircuitQuery::isIPv4(address)) continue;
        send(QByteArray("GETINFO ip-to-country/").append(address.toLatin1()),
             [this, address](const ControlReply& reply) {
                 if (reply.code == 250) {
                     const QString country =
                         CircuitQuery::countryOf(reply.values(QStringLiteral("ip-to-country/") + address));
                     if (!country.isEmpty()) m_countries.insert(address, country);
                 }
                 nextCountry();
             });
        return;
    }
    // Countries are filled only after the last lookup, and hops whose address got no answer are
    // left unchanged.
    auto fill = [this](QList<Hop>& hops) {
        for (Hop& h : hops)
            if (m_countries.contains(h.address)) h.country = m_countries.value(h.address);
    };
    fill(m_circuit.hops);
    for (QList<Hop>& leg : m_circuit.legs)
        fill(leg);
    // known is set only on this path, and fail() clears it.
    m_circuit.known = true;
    finish();
}
