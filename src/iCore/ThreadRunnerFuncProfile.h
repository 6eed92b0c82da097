#pragma once

#include <cstdint>
#include <string>

#include <QThread>

namespace iCore {

// How a ThreadRunnerFunc makes and ends its message thread.
struct ThreadRunnerFuncProfile {
    // Not 0: joining does not stop the message thread; code on it ends it, and the join waits.
    std::int32_t selfEnding = 0;
    // The message thread's name; the host thread is "Host" + name.
    std::string name;
    // Of the host and the message thread (every profile of the system uses 2, low).
    std::int32_t priority = QThread::LowPriority;
    // How long the constructor waits for the function to have run; 0: no limit.
    std::int32_t creationTimeout = 0;
    // How long a join waits for the host to finish; 0: no limit.
    std::int32_t joinTimeout = 0;
    // False: only the thread that made the runner may wait on its start and join.
    bool anyThreadWaits = false;
};

}  // namespace iCore
