#pragma once

#include <cstdint>

namespace Platform {

// A thread's system id (gettid), pointer-sized; written in decimal in texts.
using ThreadId = std::uintptr_t;

// The calling thread's system id. Any thread; asks the system once per thread.
ThreadId GetCurrentThreadId();

}  // namespace Platform
