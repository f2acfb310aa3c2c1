// Arbitrary bytes as Tor's side of a control connection: cut into lines, read
// as replies, and every reply run through the circuit query's parsers.
#include "tor/circuitquery.h"
#include "tor/controlreply.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), int(size));
    ControlReplyReader reader;
    QList<CircuitQuery::RawCircuit> circuits;
    QStringList streams;
    QHash<QString, TorControl::Hop> relays;
    for (;;) {
        // Only text ending in CRLF reaches the reader; a trailing piece without one is dropped
        // when the loop stops.
        const int end = buffer.indexOf("\r\n");
        if (end < 0) break;
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 2);
        const ControlReplyReader::Step step = reader.feedLine(line);
        // After an error the reader is fed nothing more and the rest of the buffer is ignored.
        if (step == ControlReplyReader::Step::Error) break;
        // Steps short of Complete need further lines before there is a reply to parse.
        if (step != ControlReplyReader::Step::Complete) continue;
        const ControlReply reply = reader.takeReply();
        for (const QString& value : reply.values(QStringLiteral("circuit-status")))
            if (auto c = CircuitQuery::usableCircuit(value)) circuits << *c;
        streams << reply.values(QStringLiteral("stream-status"));
        TorControl::Hop hop;
        // The same fixed 40-character fingerprint is used as the key at the insert below, so
        // choose can look the relay up.
        CircuitQuery::readRelay(reply.values(QStringLiteral("ns/id/") + QString(40, QLatin1Char('A'))), &hop);
        if (!hop.address.isEmpty()) relays.insert(QString(40, QLatin1Char('A')), hop);
        CircuitQuery::countryOf(reply.values(QStringLiteral("ip-to-country/1.2.3.4")));
    }
    if (!circuits.isEmpty()) {
        const CircuitQuery::Choice choice =
            CircuitQuery::choose(circuits, streams, relays, QStringLiteral("example.org"), QStringLiteral("1.2.3.4"));
        // With at least one circuit, choose must give an index inside the list, or the run traps
        // for the fuzzer to report.
        if (choice.index < 0 || choice.index >= circuits.size()) __builtin_trap();
        CircuitQuery::hopsOf(circuits.at(choice.index), relays);
    }
    return 0;
}
