#pragma once

#include <string>

#include "Platform/WinImpl/OsVersion.h"

namespace AppUtils {

// The record's major and minor version numbers in decimal, joined by "." ("10.0").
std::wstring JoinVersion(const Platform::OsVersionReader& os);

}  // namespace AppUtils
