#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One complete answer on Tor's control connection.
struct ControlReply
{
    struct Entry
    {
        QString text;      // the line after its status code and separator
        QStringList lines; // a data block that followed it, dots unstuffed
    };
    int code = 0;
    QList<Entry> entries;

    // For every entry "key=value": the value when not empty, then its data lines.
    QStringList values(const QString& key) const;
};

// Assembles replies from the lines of Tor's control connection (CR LF already
// removed): middle lines "-", data blocks "+" ending in ".", final lines " ".
class ControlReplyReader
{
public:
    enum class Step { More, Complete, Error };

    Step feedLine(const QByteArray& line);
    // The reply that the last Complete step finished; the reader starts afresh.
    ControlReply takeReply();

private:
    ControlReply m_reply;
    bool m_dataMode = false;
};
