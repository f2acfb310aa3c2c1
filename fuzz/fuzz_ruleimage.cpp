// Arbitrary bytes as the block list's saved tables (lists/filter-ubol.bin): mapping
// them may refuse them, but neither mapping nor any lookup over them may read
// outside the file, loop for ever or crash.
#include "browser/blocklist.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A file in memory, mapped as the browser maps the real one.
    static const int fd = memfd_create("rules.bin", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    BlockList list;
    if (!list.loadCompiled(path)) return 0;
    static const char* const urls[] = {"https://ads.test/ads/track.js?x=1", "https://a.cdn.test/banner/ad_1.js",
                                       "wss://any.test/s", "https://w.test/x/y.gif", "https://a.test/dataunlocker.js"};
    for (const char* url : urls) {
        const QByteArray address(url);
        const QByteArray host = address.mid(address.indexOf("//") + 2).split('/').value(0);
        for (const char* page : {"", "news.test", "only.test"})
            for (int bit = 0; bit < 15; bit += 3)
                list.blocksAddress(address, host, page, 1u << bit);
    }
    list.untokenedCount();
    return 0;
}
