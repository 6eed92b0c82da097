#pragma once

namespace EssTest {

// The stack trace every error of the ESS tests carries.
extern const char* const kStackTrace;

}  // namespace EssTest
