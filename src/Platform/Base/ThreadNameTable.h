#pragma once

#include <cstdint>
#include <string>

#include "Platform/Base/ThreadId.h"

namespace Platform {

// The process-wide table from thread id to readable name that Utils::ThreadNames keeps; it lives
// here so that the error system can name the thread an error comes from. Any thread: every call
// holds the table's recursive lock.

// False, and nothing changes, when the id already has a name.
bool AddThreadName(ThreadId id, const std::string& name);
// False when the id has no name.
bool RemoveThreadName(ThreadId id);
// The name, or empty.
std::string GetThreadName(ThreadId id);
// name + " (" + id + ")", or the decimal id alone when the id has no name.
std::string DescribeThread(ThreadId id);
// Grows with every name added or removed, so that a name looked up at one value still holds while
// the value has not changed. Without the lock.
std::uint64_t ThreadNameGeneration();

}  // namespace Platform
