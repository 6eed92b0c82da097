#pragma once

#include <cstdint>

namespace Platform {

// A thread's system id (gettid), pointer-sized; written in decimal in texts.
using ThreadId = std::uintptr_t;

}  // namespace Platform
