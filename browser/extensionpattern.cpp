/*
 * Turns a content_scripts match pattern into one anchored regular expression source and tests
 * addresses against it. The constructor splits the pattern into scheme, host with optional port,
 * and path. hostRegex checks and translates the host, escaped quotes each literal piece, and each
 * '*' in the path becomes '.*'. Any failure leaves source empty, which isValid() reads as invalid,
 * so matches() returns false. matchText() builds the text the expression runs over, in the same
 * form the injected script builds from location.
 */
#include "browser/extensionpattern.h"

#include <QUrl>

namespace {

// Longer patterns are left invalid before any regular expression is built.
constexpr int kMaxPattern = 2048;

QString escaped(QStringView text)
{
    QString out;
    for (QChar c : text) {
        // Each character with a meaning in a regular expression, '/' included, gets a backslash,
        // so 'a.b' matches only a literal dot.
        if (QStringLiteral("\\^$.|?*+()[]{}/").contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Only lower-case letters are accepted, because hostRegex lower-cases the host before checking it.
bool isHostChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// The host part ("*", "*.example.com", "example.com") with its optional port.
QString hostRegex(const QString& hostPort, bool fileScheme)
{
    QString host = hostPort.toLower();
    QString port = QStringLiteral("(?::[0-9]+)?");
    // A colon splits off the port. '*' keeps any port optional, and a number from 1 to 65535 must
    // appear exactly: 'localhost:8080' gives the port regex ':8080'. '0', '70000' or text makes
    // the pattern invalid.
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString number = host.mid(colon + 1);
        host.truncate(colon);
        if (number != QLatin1String("*")) {
            bool ok = false;
            const int value = number.toInt(&ok);
            if (!ok || value <= 0 || value > 65535) return QString();
            port = QStringLiteral(":") + QString::number(value);
        }
    }
    if (host.isEmpty()) return fileScheme && colon < 0 ? QStringLiteral("") : QString();
    if (fileScheme) return QString();
    if (host == QLatin1String("*")) return QStringLiteral("[^/:]*") + port;
    QString prefix;
    // '*.example.com' matches example.com itself and any subdomain, through the optional prefix.
    if (host.startsWith(QLatin1String("*."))) {
        host = host.mid(2);
        prefix = QStringLiteral("(?:[^/:]+\\.)?");
    }
    if (host.isEmpty() || host.startsWith(QLatin1Char('.'))) return QString();
    for (QChar c : host)
        if (!isHostChar(c)) return QString();
    return prefix + escaped(host) + port;
}

} // namespace

ExtensionPattern::ExtensionPattern(const QString& pattern)
{
    if (pattern.size() > kMaxPattern) return;
    if (pattern == QLatin1String("<all_urls>")) {
        source = QStringLiteral("^(?:https?|file|ftp):\\/\\/.*$");
    } else {
        const qsizetype sep = pattern.indexOf(QLatin1String("://"));
        if (sep <= 0) return;
        const QString scheme = pattern.left(sep);
        static const QStringList kSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                          QStringLiteral("ftp"),  QStringLiteral("ws"),    QStringLiteral("wss")};
        QString schemeRegex;
        if (scheme == QLatin1String("*"))
            schemeRegex = QStringLiteral("(?:https?|wss?)");
        else if (kSchemes.contains(scheme))
            schemeRegex = scheme;
        else
            return;
        const qsizetype slash = pattern.indexOf(QLatin1Char('/'), sep + 3);
        if (slash < 0) return;
        const QString host = hostRegex(pattern.mid(sep + 3, slash - sep - 3), scheme == QLatin1String("file"));
        if (host.isNull()) return;
        QStringList pieces = pattern.mid(slash).split(QLatin1Char('*'));
        for (QString& piece : pieces)
            piece = escaped(piece);
        const QString path = pieces.join(QStringLiteral(".*"));
        source = QStringLiteral("^") + schemeRegex + QStringLiteral(":\\/\\/") + host + path + QStringLiteral("$");
    }
    compiled = QRegularExpression(source);
    if (!compiled.isValid()) source.clear();
}

bool ExtensionPattern::matches(const QUrl& url) const
{
    return isValid() && compiled.match(matchText(url)).hasMatch();
}

QString ExtensionPattern::matchText(const QUrl& url)
{
    QString text = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower();
    if (url.port() >= 0) text += QLatin1Char(':') + QString::number(url.port());
    const QString path = url.path(QUrl::FullyEncoded);
    text += path.isEmpty() ? QStringLiteral("/") : path;
    if (url.hasQuery()) text += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return text;
}
