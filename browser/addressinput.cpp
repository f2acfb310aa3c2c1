#include "browser/addressinput.h"

#include <QRegularExpression>
#include <QStringList>

namespace AddressInput {

namespace {

bool isDecimal(const QString& s)
{
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool isPort(const QString& s)
{
    bool ok = false;
    const uint port = s.toUInt(&ok);
    return isDecimal(s) && s.size() <= 5 && ok && port > 0 && port <= 65535;
}

// A host-name label: letters (any script, for international names), digits,
// hyphens and underscores.
bool isLabel(const QString& label)
{
    if (label.isEmpty() || label.size() > 63) return false;
    for (const QChar c : label)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_')) return false;
    return true;
}

bool isDottedQuad(const QStringList& labels)
{
    if (labels.size() != 4) return false;
    for (const QString& label : labels)
        if (!isDecimal(label) || label.size() > 3 || label.toInt() > 255) return false;
    return true;
}

// "example.org", "192.168.1.1", "néant.fr", "localhost" (with needsDot false).
// Numbers that merely contain dots ("1.2", "3.14") are not hosts.
bool isHostName(QString host, bool needsDot)
{
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    const QStringList labels = host.split(QLatin1Char('.'));
    if (needsDot && labels.size() < 2) return false;
    for (const QString& label : labels)
        if (!isLabel(label)) return false;
    if (isDottedQuad(labels)) return true;
    // The last label must read as a name, which keeps out "1.2", "1.2.3" and the
    // engine's looser numeric forms such as "0x7f.1".
    return !isDecimal(labels.last());
}

bool isIpv6Literal(const QString& host)
{
    static const QRegularExpression literal(QStringLiteral("^\\[[0-9A-Fa-f:.]+\\]$"));
    return literal.match(host).hasMatch() && host.count(QLatin1Char(':')) >= 2;
}

// The host with its optional port, as typed before any path, query or fragment.
bool isHostAndPort(const QString& authority)
{
    if (authority.isEmpty() || authority.contains(QLatin1Char('@'))) return false;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0 || !isIpv6Literal(authority.left(close + 1))) return false;
        const QString rest = authority.mid(close + 1);
        return rest.isEmpty() || (rest.startsWith(QLatin1Char(':')) && isPort(rest.mid(1)));
    }
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return isHostName(authority, true);
    return isPort(authority.mid(colon + 1)) && isHostName(authority.left(colon), false);
}

QUrl webOnly(const QUrl& url)
{
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    return url.isValid() && web && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

QUrl webAddress(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) return QUrl();

    // A scheme, unless what follows the colon is a port ("example.org:8080").
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(?!\\d{1,5}(?:[/?#]|$))"));
    const QRegularExpressionMatch m = scheme.match(text);
    if (m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https")) return QUrl();
        return webOnly(QUrl::fromUserInput(text));
    }

    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    const int end = text.indexOf(authorityEnd);
    const QString authority = end < 0 ? text : text.left(end);
    if (!isHostAndPort(authority)) return QUrl();
    return webOnly(QUrl::fromUserInput(QStringLiteral("http://") + text));
}

QUrl upgradedToHttps(const QUrl& url)
{
    if (url.scheme() != QLatin1String("http")) return url;
    QUrl https = url;
    https.setScheme(QStringLiteral("https"));
    if (https.port() == 80) https.setPort(-1);
    return https;
}

} // namespace AddressInput
