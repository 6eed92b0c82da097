#pragma once

namespace Utils {

// The environment variable name as a positive decimal int: fallback when it is unset, empty, holds
// anything but digits (a sign or a blank included), is 0 or does not fit an int.
int PositiveEnvInt(const char* name, int fallback);

}  // namespace Utils
