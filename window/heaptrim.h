#pragma once

class QObject;

namespace HeapTrim {

// Hands the memory that start-up freed back to the system once the rule list
// is in its compact form (or at once when it is not wanted). The list is
// parsed on a worker thread whose malloc arena keeps the freed parse buffers
// otherwise, some 10 to 20 MiB. Runs once per process; stops with `owner`.
void afterRuleListLoad(QObject* owner, bool rulesWanted);

} // namespace HeapTrim
