#pragma once

#include <atomic>

namespace EssTest {

// The stack trace every error of the ESS tests carries.
extern const char* const kStackTrace;

// How many captured stacks have been described (turned into kStackTrace) so far.
extern std::atomic<int> g_descriptions;

}  // namespace EssTest
