#pragma once

#include <mutex>

namespace NyLogV2 {

// The log root's one recursive lock: records, directions, options and the node tree.
using RootMutex = std::recursive_mutex;
using RootLock = std::lock_guard<RootMutex>;

}  // namespace NyLogV2
