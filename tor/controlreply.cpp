/*
 * Rebuilds Tor's control-protocol answers from single lines and reads keyed values out of them.
 * feedLine adds each line to one reply that it keeps across calls. After a "+" line it stays in
 * data mode, attaching lines to the last entry until ".". The caller must take the reply after
 * each Complete step, or the next lines pile onto it.
 */
#include "tor/controlreply.h"

QStringList ControlReply::values(const QString& key) const
{
    const QString prefix = key + QLatin1Char('=');
    QStringList out;
    for (const Entry& e : entries) {
        if (!e.text.startsWith(prefix)) continue;
        const QString value = e.text.mid(prefix.size());
        if (!value.isEmpty()) out << value;
        out << e.lines;
    }
    return out;
}

ControlReplyReader::Step ControlReplyReader::feedLine(const QByteArray& raw)
{
    const QString line = QString::fromUtf8(raw);
    if (m_dataMode) {
        if (line == QLatin1String(".")) {
            m_dataMode = false;
            return Step::More;
        }
        // The sender doubled a leading dot, so "..x" is stored as ".x".
        const QString content = line.startsWith(QLatin1String("..")) ? line.mid(1) : line;
        if (!m_reply.entries.isEmpty()) m_reply.entries.last().lines << content;
        return Step::More;
    }
    if (line.size() < 4) return Step::Error;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        const QChar c = line.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            // A non-digit code becomes 0, but the line is still kept.
            code = 0;
            break;
        }
        code = code * 10 + (c.unicode() - '0');
    }
    m_reply.code = code;
    m_reply.entries.append({line.mid(4), {}});
    const QChar separator = line.at(3);
    if (separator == QLatin1Char('+')) {
        m_dataMode = true;
        return Step::More;
    }
    // For example, "250-a" gives More and "250 OK" gives Complete.
    return separator == QLatin1Char(' ') ? Step::Complete : Step::More;
}

ControlReply ControlReplyReader::takeReply()
{
    ControlReply reply = std::move(m_reply);
    m_reply = ControlReply();
    return reply;
}
