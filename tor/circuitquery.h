#pragma once

#include "tor/torcontrol.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reading Tor's circuit and stream status and choosing the circuit that tells
// where a tab's traffic goes. Values from Tor are data only: nothing sent back
// to Tor is built from them except checked fingerprints and IPv4 addresses.
namespace CircuitQuery {

struct RawCircuit
{
    QString id;
    QString purpose;
    QString created;
    QString confluxId;
    QStringList fingerprints;
    QStringList names;
};

// Splits a control-protocol line at spaces; a quoted string (with backslash
// escapes) stays one token, unquoted and unescaped, as in KEY="a b".
QStringList tokenize(const QString& line);
// A circuit-status line, when it describes a built circuit for web traffic.
std::optional<RawCircuit> usableCircuit(const QString& line);
bool isFingerprint(const QString& text);
bool isIPv4(const QString& text);
// Nickname and IPv4 address from the "r " line of a network-status entry.
void readRelay(const QStringList& nsLines, TorControl::Hop* hop);
// A two-letter country code from an ip-to-country answer, or empty.
QString countryOf(const QStringList& values);

struct Choice
{
    int index = -1; // into the circuits; -1 when none
    TorControl::Pick pick = TorControl::Pick::None;
    QString target;
};
Choice choose(const QList<RawCircuit>& circuits, const QStringList& streams,
              const QHash<QString, TorControl::Hop>& relays, const QString& tabHost, const QString& checkIp);
QList<TorControl::Hop> hopsOf(const RawCircuit& circuit, const QHash<QString, TorControl::Hop>& relays);

} // namespace CircuitQuery
