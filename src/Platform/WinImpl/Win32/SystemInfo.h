#pragma once

#include <string>

#include "Platform/Base/ExePath.h"

namespace Platform {

// The machine's host name; empty when it cannot be read.
std::wstring GetComputerName();

// The account the process runs under. Without plainNameOnly the domain form is asked first (a
// machine here belongs to no domain, so it always falls back); "NYUser" when no name can be had.
std::wstring GetUserName(bool plainNameOnly);

}  // namespace Platform
