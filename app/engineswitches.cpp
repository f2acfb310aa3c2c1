/*
 * Reads a QTWEBENGINE_CHROMIUM_FLAGS value in two stages: splitLikeQt turns the text into
 * arguments, then switchesOf trims each one and keeps the switches until a bare "--".
 * keptForOnionize runs that chain on an inherited value, drops the routing switches and re-quotes
 * the rest so Qt splits them the same way again. torSwitches supplies the fixed Tor routing that
 * is appended after the kept switches.
 */
#include "app/engineswitches.h"

namespace {

// What Chromium trims from each argument (TrimWhitespaceASCII).
bool isAsciiSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\v') ||
           c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

QString trimmedAscii(const QString& text)
{
    // Both ends move inward and never cross, so an argument made only of spaces yields an empty
    // string.
    int begin = 0;
    int end = text.size();
    while (begin < end && isAsciiSpace(text.at(begin)))
        ++begin;
    while (end > begin && isAsciiSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Switches that decide where the engine's connections go or how it resolves
// names: an Onionize process sets its own and takes none from outside.
bool routesTraffic(const QString& name)
{
    return name.startsWith(QLatin1String("proxy-")) || name == QLatin1String("no-proxy-server") ||
           name == QLatin1String("host-resolver-rules") || name == QLatin1String("host-rules") ||
           name == QLatin1String("force-webrtc-ip-handling-policy") || name.startsWith(QLatin1String("winhttp-proxy"));
}

// Qt's splitter has no escapes, and a switch it produced holds no quote: a
// space inside one is kept by quoting the whole argument.
QString quotedForQt(const QString& argument)
{
    return argument.contains(QLatin1Char(' ')) ? QLatin1Char('"') + argument + QLatin1Char('"') : argument;
}

} // namespace

namespace EngineSwitches {

QStringList splitLikeQt(const QString& value)
{
    // Between skips spaces, Quoted takes every character but '"', and Unquoted ends an argument at
    // a space; a quote toggles quoting without ending the argument, so a"b c"d becomes the single
    // argument ab cd.
    enum class State { Between, Quoted, Unquoted };
    State state = State::Between;
    QStringList arguments;
    QString current;
    for (const QChar c : value) {
        switch (state) {
        case State::Between:
            if (c == QLatin1Char('"'))
                state = State::Quoted;
            else if (c != QLatin1Char(' ')) {
                current += c;
                state = State::Unquoted;
            }
            break;
        case State::Quoted:
            if (c == QLatin1Char('"'))
                state = State::Unquoted;
            else
                current += c;
            break;
        case State::Unquoted:
            if (c == QLatin1Char('"')) {
                state = State::Quoted;
            } else if (c == QLatin1Char(' ')) {
                arguments << current;
                current.clear();
                state = State::Between;
            } else {
                current += c;
            }
            break;
        }
    }
    // A trailing "" leaves current empty and adds nothing, though the same pair followed by a
    // space adds an empty argument.
    if (!current.isEmpty()) arguments << current;
    return arguments;
}

QString switchName(const QString& argument)
{
    // A lone "-" or "--" has nothing after its dashes and gives no name; "--a=b" gives "a", and
    // "-=x" gives an empty name, so it counts as no switch.
    const int prefix = argument.startsWith(QLatin1String("--")) ? 2 : argument.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (prefix == 0 || prefix == argument.size()) return QString();
    const int eq = argument.indexOf(QLatin1Char('='));
    return eq < 0 ? argument.mid(prefix) : argument.mid(prefix, eq - prefix);
}

QStringList switchesOf(const QString& value)
{
    QStringList switches;
    for (const QString& raw : splitLikeQt(value)) {
        const QString argument = trimmedAscii(raw);
        if (argument == QLatin1String("--")) break;
        if (!switchName(argument).isEmpty()) switches << argument;
    }
    return switches;
}

QByteArray keptForOnionize(const QByteArray& inherited)
{
    QStringList kept;
    for (const QString& argument : switchesOf(QString::fromLocal8Bit(inherited)))
        if (!routesTraffic(switchName(argument))) kept << quotedForQt(argument);
    // Single spaces are the only separators splitLikeQt uses, so splitting this result again
    // yields the kept switches.
    return kept.join(QLatin1Char(' ')).toLocal8Bit();
}

QByteArray torSwitches(quint16 socksPort)
{
    return "--proxy-server=socks5://127.0.0.1:" + QByteArray::number(socksPort) +
           " --force-webrtc-ip-handling-policy=disable_non_proxied_udp"
           " \"--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\"";
}

} // namespace EngineSwitches
