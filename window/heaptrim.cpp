#include "window/heaptrim.h"

#include "browser/blocklist.h"

#include <QTimer>

#include <malloc.h>

namespace HeapTrim {

void afterRuleListLoad(QObject* owner, bool rulesWanted)
{
    static bool done = false;
    if (done) return;
    done = true;
    if (!rulesWanted) {
        ::malloc_trim(0);
        return;
    }
    // Asked without waiting; a list that never finishes gets its trim after a minute anyway.
    auto* timer = new QTimer(owner);
    timer->setInterval(250);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries = 0]() mutable {
        if (!BlockList::ubolIfReady() && ++tries < 240) return;
        ::malloc_trim(0);
        timer->deleteLater();
    });
    timer->start();
}

} // namespace HeapTrim
