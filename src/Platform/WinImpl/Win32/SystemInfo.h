#pragma once

#include <string>

namespace Platform {

// The machine's host name; empty when it cannot be read.
std::wstring GetComputerName();

// The account the process runs under. Without plainNameOnly the domain form is asked first (a
// machine here belongs to no domain, so it always falls back); "NYUser" when no name can be had.
std::wstring GetUserName(bool plainNameOnly);

// The full path of the running program's file; empty when the system cannot tell.
std::wstring GetExePath();

// The first element of the process's command line as the system keeps it; empty when unavailable.
std::wstring GetCommandLineExePath();

}  // namespace Platform
