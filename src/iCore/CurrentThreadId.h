#pragma once

#include "Platform/Base/ThreadId.h"

namespace iCore {

// The calling thread's system id, as Platform::Thread::GetCurrentThreadID gives it, asked of the
// system once per thread (a system call here) and again in a child made by fork. For the paths
// that run per message or per log record.
Platform::ThreadId CurrentThreadId();

}  // namespace iCore
