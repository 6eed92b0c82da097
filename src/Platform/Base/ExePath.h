#pragma once

#include <string>

namespace Platform {

// The full path of the running program's file; empty when the system cannot tell.
std::wstring GetExePath();

// The first element of the process's command line as the system keeps it; empty when unavailable.
std::wstring GetCommandLineExePath();

}  // namespace Platform
