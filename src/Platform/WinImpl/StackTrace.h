#pragma once

#include <string>

namespace Platform {

// The calling thread's stack as text, one line per frame, each ended by "\n", beginning with the
// caller of GetStackTrace; may be empty. Overwrites out.
void GetStackTrace(std::string& out);

}  // namespace Platform
