// Arbitrary rule lines, then an address and an initiator on the last two lines:
// the parsers and matchers of the block list and the element-hiding rules may
// not crash, and a list without address patterns must answer an address as it
// answers its host.
#include "browser/blocklist.h"
#include "browser/elementhiding.h"

#include <QList>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> lines = input.split('\n');
    const qsizetype n = lines.size();
    BlockList list;
    ElementHiding hiding;
    for (qsizetype i = 0; i + 2 < n; ++i) {
        const QByteArray line = lines.at(i).trimmed();
        list.parseLine(line);
        hiding.parseLine(line);
        ElementHiding::keyOf(line);
    }
    const QByteArray url = n >= 2 ? lines.at(n - 2) : QByteArray();
    const QByteArray initiator = lines.value(n - 1).toLower();
    QByteArray host = QUrl(QString::fromLatin1(url)).host(QUrl::FullyEncoded).toLower().toLatin1();
    for (int bit = 0; bit < 15; ++bit) {
        const bool byAddress = list.blocksAddress(url, host, initiator, 1u << bit);
        const bool byHost = list.blocks(host, initiator, 1u << bit);
        if (list.patternCount() == 0 && !url.isEmpty() && byAddress != byHost) std::abort();
    }
    hiding.pageSelectors(host);
    hiding.unkeyedSelectors(host);
    hiding.genericSelectors(host, {QStringLiteral(".ad"), QString::fromLatin1(initiator)});
    return 0;
}
