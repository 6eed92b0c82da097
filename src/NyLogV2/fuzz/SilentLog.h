#pragma once

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"

namespace NyLogV2 {

// The log a fuzz target hands to the code it drives: every level off below it, as formatting the
// records of each input would cost more than the input itself and is not what is tested.
inline Log& SilentFuzzLog()
{
    static Log* const log = [] {
        auto* created = new Log(LogRoot::RootLog(), "Fuzz");
        created->SetLevel(0, /*recursive=*/true);
        return created;
    }();
    return *log;
}

}  // namespace NyLogV2
