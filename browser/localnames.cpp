/*
 * Builds the set of names this machine resolves locally from hosts-file text, the host name and
 * the interface addresses. Each name goes into a HostTable with a bit for a Local or a Private
 * address. system() creates one process-wide instance on first call from the hosts file and keeps
 * it. useHostsFile() drops it so that the next call reads again. reachOfName() turns a name's bits
 * into a Reach, with Local taking precedence over Private.
 */
#include "browser/localnames.h"

#include <QFile>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QUrl>

#include <memory>

namespace {

// As the engine writes hosts: lower case, ASCII, without the root's dot.
QString normalName(const QString& name)
{
    // Lower case, one trailing dot dropped, then the ASCII form. When toAce() gives nothing, the
    // lower-case text is kept.
    QString result = name.toLower();
    if (result.endsWith(QLatin1Char('.'))) result.chop(1);
    const QByteArray ace = QUrl::toAce(result);
    return ace.isEmpty() ? result : QString::fromLatin1(ace);
}

QString& hostsPath()
{
    static QString path;
    return path;
}

std::unique_ptr<LocalNames>& instance()
{
    static std::unique_ptr<LocalNames> names;
    return names;
}

} // namespace

LocalNames LocalNames::parse(const QByteArray& hostsText, const QString& hostName,
                             const QList<QHostAddress>& ownAddresses)
{
    LocalNames names;
    for (QByteArray line : hostsText.split('\n')) {
        // Everything from "#" on is a comment.
        const qsizetype comment = line.indexOf('#');
        if (comment >= 0) line.truncate(comment);
        // simplified() turns runs of spaces and tabs into single spaces, so splitting on a space
        // gives the fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2) continue;
        QHostAddress address;
        // A line whose first field is not an address is skipped.
        if (!address.setAddress(QString::fromLatin1(fields.first()))) continue;
        const NetworkReach::Reach reach = NetworkReach::ofAddress(address);
        // A name pinned to an internet address is as public as the address.
        if (reach == NetworkReach::Reach::Public) continue;
        // A name listed under both a Local and a Private address keeps both bits; reachOfName()
        // then reports Local.
        const quint8 bit = reach == NetworkReach::Reach::Local ? LocalBit : PrivateBit;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QString name = normalName(QString::fromUtf8(fields.at(i)));
            if (!name.isEmpty()) names.knownNames.add(name.toLatin1(), bit);
        }
    }

    // The machine answers to its own name whatever /etc/hosts says (systemd's
    // nss-myhostname), and to that name under .local through mDNS.
    const QString self = normalName(hostName);
    if (!self.isEmpty()) {
        // For "box.example.org" this adds "box.example.org", "box" and "box.local", all as Local.
        const QString label = self.section(QLatin1Char('.'), 0, 0);
        for (const QString& name : {self, label, QString(label + QStringLiteral(".local"))})
            names.knownNames.add(name.toLatin1(), LocalBit);
    }
    for (const QHostAddress& address : ownAddresses)
        names.ownAddresses.insert(address);
    return names;
}

const LocalNames& LocalNames::system()
{
    std::unique_ptr<LocalNames>& names = instance();
    if (!names) {
        // An empty path means /etc/hosts.
        const QString path = hostsPath().isEmpty() ? QStringLiteral("/etc/hosts") : hostsPath();
        QFile file(path);
        // No hosts file leaves the host name and the addresses: still a wall.
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
        names =
            std::make_unique<LocalNames>(parse(text, QSysInfo::machineHostName(), QNetworkInterface::allAddresses()));
    }
    return *names;
}

void LocalNames::useHostsFile(const QString& path)
{
    hostsPath() = path;
    // The next system() call parses again with the new path.
    instance().reset();
}

NetworkReach::Reach LocalNames::reachOfName(const QString& name) const
{
    return reachOfName(QLatin1String(name.toLatin1()));
}

NetworkReach::Reach LocalNames::reachOfName(QLatin1String name) const
{
    const quint8 bits = knownNames.bitsOf(QByteArrayView(name.data(), name.size()));
    // Local is tested first, so a name with both bits is Local.
    if (bits & LocalBit) return NetworkReach::Reach::Local;
    if (bits & PrivateBit) return NetworkReach::Reach::Private;
    return NetworkReach::Reach::Public;
}
