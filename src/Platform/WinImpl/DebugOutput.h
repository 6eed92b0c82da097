#pragma once

#include <functional>
#include <string>

namespace Platform {

// The debugger's output channel: diagnostics nobody reads in production. Goes to the sink named
// by the environment variable VX_DEBUG_OUTPUT ("stderr", or a file path to append to) and is
// dropped otherwise. Any thread.
void DebugOutput(const std::string& text);

namespace detail {

// Sends every DebugOutput text to hook instead (tests); an empty function restores the sink.
void SetDebugOutputHookForTest(std::function<void(const std::string&)> hook);

}  // namespace detail

}  // namespace Platform
