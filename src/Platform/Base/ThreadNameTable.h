#pragma once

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

}  // namespace Platform
