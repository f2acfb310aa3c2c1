/*
 * Parses Tor control replies about circuits, streams and relays, and picks the circuit most likely
 * carrying a tab's traffic. tokenize splits a reply line on spaces while keeping quoted values
 * whole; usableCircuit builds a RawCircuit only for a built, general-purpose, non-internal circuit
 * of three or more hops with valid fingerprints. readRelay fills a hop's nickname and IPv4 address
 * from network-status lines, choose ranks the candidates (a stream to the tab's host, then an exit
 * matching a check address, then the newest), and hopsOf merges relay data with the names from the
 * circuit path.
 */
#include "tor/circuitquery.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Returns true whenever the key matches, even when the value is ignored, so the caller's || chain
// stops at the first matching key.
bool takeKeyword(const QString& part, const QLatin1String& key, QString* value, bool* seen)
{
    if (!part.startsWith(key)) return false;
    // The first occurrence wins: a later copy may come from a quoted value.
    if (!*seen) {
        *value = part.mid(key.size());
        *seen = true;
    }
    return true;
}

// The host of a stream target "host:port"; brackets of an IPv6 literal dropped.
QString targetHost(const QString& target)
{
    // The last colon separates the port, so a bracketed IPv6 target keeps its inner colons; a
    // target with no colon is returned whole.
    const int colon = target.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? target : target.left(colon);
    if (host.size() > 1 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

// Tor names stream targets in ASCII (punycode); so must the tab's host.
QString asciiHost(const QString& host)
{
    const QByteArray ace = QUrl::toAce(host);
    // toAce gives an empty result for input it cannot convert; the host is then kept as given.
    return ace.isEmpty() ? host : QString::fromLatin1(ace);
}

} // namespace

namespace CircuitQuery {

// Runs of spaces give no empty tokens, but a bare "" gives one empty token because the quote marks
// a token as started; inside quotes a backslash takes the next character literally. Example: a "b
// c" d gives three tokens a, b c, d.
QStringList tokenize(const QString& line)
{
    QStringList tokens;
    QString current;
    bool inToken = false;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                current += line.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (inToken) tokens << current;
            current.clear();
            inToken = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inToken = true;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken) tokens << current;
    return tokens;
}

// Whole-string anchors: "$" would also accept a trailing line feed, and a
// value sent back to Tor must never carry a second command line.
bool isFingerprint(const QString& text)
{
    // Exactly 40 uppercase hex digits; usableCircuit uppercases fingerprints before this check.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-F]{40}")));
    return re.match(text).hasMatch();
}

bool isIPv4(const QString& text)
{
    // Checks only the shape, 1 to 3 digits per group, so a group such as 999 still passes.
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}(\\.[0-9]{1,3}){3}")));
    return re.match(text).hasMatch();
}

std::optional<RawCircuit> usableCircuit(const QString& line)
{
    const QStringList parts = tokenize(line);
    // Needs at least an id, a status and one more field.
    if (parts.size() < 3) return std::nullopt;
    RawCircuit c;
    c.id = parts.at(0);
    const bool built = parts.at(1) == QLatin1String("BUILT");
    int next = 2;
    // The path is the third token only when it starts with '$'; otherwise keywords begin at index
    // 2.
    if (parts.at(2).startsWith(QLatin1Char('$'))) {
        static const QRegularExpression sep(QStringLiteral("[~=]"));
        // A hop is "$FP~name", "$FP=name" or bare "$FP"; an empty name is stored when none is
        // given, so names and fingerprints stay aligned by index for hopsOf.
        for (QString hop : parts.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (hop.startsWith(QLatin1Char('$'))) hop.remove(0, 1);
            // A separator at index 0 counts as no name.
            const int at = hop.indexOf(sep);
            if (at > 0) {
                c.fingerprints << hop.left(at).toUpper();
                c.names << hop.mid(at + 1);
            } else {
                c.fingerprints << hop.toUpper();
                c.names << QString();
            }
        }
        next = 3;
    }
    QString flags;
    bool seenFlags = false, seenPurpose = false, seenCreated = false, seenConflux = false;
    for (int i = next; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        takeKeyword(part, QLatin1String("BUILD_FLAGS="), &flags, &seenFlags) ||
            takeKeyword(part, QLatin1String("PURPOSE="), &c.purpose, &seenPurpose) ||
            takeKeyword(part, QLatin1String("TIME_CREATED="), &c.created, &seenCreated) ||
            takeKeyword(part, QLatin1String("CONFLUX_ID="), &c.confluxId, &seenConflux);
    }
    const QStringList flagList = flags.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Rejects a circuit that is not built, whose purpose is missing or other than the two listed,
    // that is flagged internal or one-hop, that has fewer than three hops, or that has any
    // malformed fingerprint.
    if (!built) return std::nullopt;
    if (c.purpose != QLatin1String("GENERAL") && c.purpose != QLatin1String("CONFLUX_LINKED")) return std::nullopt;
    if (flagList.contains(QLatin1String("IS_INTERNAL")) || flagList.contains(QLatin1String("ONEHOP_TUNNEL")))
        return std::nullopt;
    if (c.fingerprints.size() < 3) return std::nullopt;
    for (const QString& fp : std::as_const(c.fingerprints))
        if (!isFingerprint(fp)) return std::nullopt;
    return c;
}

void readRelay(const QStringList& nsLines, TorControl::Hop* hop)
{
    for (const QString& line : nsLines) {
        // Only the first "r " line is used; the function returns after it.
        if (!line.startsWith(QLatin1String("r "))) continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 2) hop->nickname = parts.at(1);
        // The address is the first IPv4-shaped field from index 4 on.
        for (int i = 4; i < parts.size(); ++i) {
            if (isIPv4(parts.at(i))) {
                hop->address = parts.at(i);
                break;
            }
        }
        return;
    }
}

QString countryOf(const QStringList& values)
{
    if (values.isEmpty()) return QString();
    const QString code = values.first().trimmed();
    if (code.size() != 2 || code == QLatin1String("??")) return QString();
    return code.toUpper();
}

// Returns index -1 when circuits is empty; each stage returns as soon as it finds a match.
Choice choose(const QList<RawCircuit>& circuits, const QStringList& streams,
              const QHash<QString, TorControl::Hop>& relays, const QString& tabHost, const QString& checkIp)
{
    Choice choice;
    auto indexOfId = [&circuits](const QString& id) {
        for (int i = 0; i < circuits.size(); ++i)
            if (circuits.at(i).id == id) return i;
        return -1;
    };

    if (!tabHost.isEmpty()) {
        const QString host = asciiHost(tabHost);
        qlonglong best = -1;
        for (const QString& line : streams) {
            const QStringList parts = tokenize(line);
            if (parts.size() < 4) continue;
            // Tor reports circuit 0 for a stream not yet attached, so such streams cannot point to
            // a circuit.
            if (parts.at(2) == QLatin1String("0")) continue;
            if (targetHost(parts.at(3)).compare(host, Qt::CaseInsensitive) != 0) continue;
            const int index = indexOfId(parts.at(2));
            if (index < 0) continue;
            const qlonglong streamId = parts.at(0).toLongLong(); // a non-number reads as 0
            // The highest stream id wins as the most recent; with streams 12 and 40 to the host on
            // circuits A and B, B is chosen and the stream target is kept.
            if (choice.index < 0 || streamId > best) {
                best = streamId;
                choice = {index, TorControl::Pick::Stream, parts.at(3)};
            }
        }
        if (choice.index >= 0) return choice;
    }

    if (!checkIp.isEmpty()) {
        for (int i = 0; i < circuits.size(); ++i) {
            const QString exit = circuits.at(i).fingerprints.last();
            // The exit is the last hop; an unknown relay gives a default hop with an empty
            // address, which never equals the non-empty checkIp.
            if (relays.value(exit).address != checkIp) continue;
            // Creation times are compared as text; on a tie the earlier circuit in the list stays
            // chosen.
            if (choice.index < 0 || circuits.at(i).created > circuits.at(choice.index).created)
                choice = {i, TorControl::Pick::ExitMatch, QString()};
        }
        if (choice.index >= 0) return choice;
    }

    // Fallback when neither a stream nor an exit match decided.
    for (int i = 0; i < circuits.size(); ++i) {
        if (choice.index < 0 || circuits.at(i).created > circuits.at(choice.index).created)
            choice = {i, TorControl::Pick::Newest, QString()};
    }
    return choice;
}

QList<TorControl::Hop> hopsOf(const RawCircuit& circuit, const QHash<QString, TorControl::Hop>& relays)
{
    QList<TorControl::Hop> hops;
    for (int i = 0; i < circuit.fingerprints.size(); ++i) {
        // An unknown fingerprint gives a default hop; the fingerprint is always set from the
        // circuit.
        TorControl::Hop hop = relays.value(circuit.fingerprints.at(i));
        hop.fingerprint = circuit.fingerprints.at(i);
        // Relay data takes precedence; the name from the circuit path fills in only when no
        // nickname was found, and names.value(i) yields an empty string if the lists ever differ
        // in length.
        if (hop.nickname.isEmpty()) hop.nickname = circuit.names.value(i);
        hops << hop;
    }
    return hops;
}

} // namespace CircuitQuery
