#pragma once

#include <string>

#include "ESS/CppLocation.h"

namespace NyLogV2 {

class Log;
class Tag;

// Records that name the code they come from; with once, a source location writes only its first
// record in the process, for records that could otherwise repeat without bound.
class Tracer {
public:
    // When the tag is active on the node: "@\"<file>:<line> in <function>\" <message>" (every
    // "..\" and "../" removed from the location). An empty location writes, once, the stack under
    // LogError instead.
    static void Trace(const ESS::CppLocation& location, bool once, Log& log, const Tag& tag,
                      const std::wstring& message);
};

}  // namespace NyLogV2

#define NYLOG_TRACE_ONCE(log, tag, msg) ::NyLogV2::Tracer::Trace(ESS_HERE, true, (log), (tag), (msg))
