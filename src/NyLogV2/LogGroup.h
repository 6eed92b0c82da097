#pragma once

#include "NyLogV2/Log.h"
#include "NyLogV2/Tag.h"

#include <string>
#include <vector>

namespace NyLogV2 {

class LogRoot;

// One record of a group that AddAll puts at once.
struct LogLine {
    const Tag* m_tag;
    std::wstring m_text;
};

// Each line becomes its own record of the node, in order, as Log::Add makes it from a text without
// arguments; lines of a level the node has off are dropped. The records reach the directions as
// one group: no other thread's record comes between them, and a device may write them at once (a
// log file: one write for the group instead of one per record).
void AddAll(Log& log, std::vector<LogLine> lines);

// While it lives, the records the calling thread puts to the log's root (Add, AddAll, from any
// node) are held, each made as usual (level check, text, time); at its end they reach the
// directions as one group, as with AddAll. Scopes of one thread nest; the outermost one puts.
class LogGroupScope {
public:
    explicit LogGroupScope(Log& log);
    LogGroupScope(const LogGroupScope&) = delete;
    LogGroupScope& operator=(const LogGroupScope&) = delete;
    // A device's failure while the group is put reaches the caller, unless the scope is left by
    // an exception already.
    ~LogGroupScope() noexcept(false);

private:
    LogRoot& m_root;
    int m_uncaught;
};

}  // namespace NyLogV2
