#pragma once

#include "NyLogV2/Log.h"
#include "NyLogV2/Tag.h"

#include <string>
#include <vector>

namespace NyLogV2 {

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

}  // namespace NyLogV2
