#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// QTWEBENGINE_CHROMIUM_FLAGS read the way the web engine reads it: Qt splits
// the value at spaces with double quotes grouping (no escapes), then Chromium
// trims each argument, stops taking switches at a bare "--", and takes only
// "-name" or "--name[=value]" as a switch; the last copy of a switch wins.
namespace EngineSwitches {

// The arguments Qt hands to Chromium for this value, quotes removed.
QStringList splitLikeQt(const QString& value);

// The switches Chromium takes from the value, trimmed, in order; everything
// from a bare "--" on, and every argument that is no switch, left out.
QStringList switchesOf(const QString& value);

// The switch name without its dashes and value: "proxy-server" for
// "--proxy-server=direct://"; empty for an argument that is no switch.
QString switchName(const QString& argument);

// The inherited value for an Onionize process: its switches without any that
// choose a proxy or map host names, written back so Qt splits them alike.
QByteArray keptForOnionize(const QByteArray& inherited);

// The switches that pin an Onionize process to Tor; they must come last.
// Host names are never resolved by the engine itself: all but the loopback
// literal of the SOCKS proxy are "not found".
QByteArray torSwitches(quint16 socksPort);

} // namespace EngineSwitches
