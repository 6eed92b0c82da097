#pragma once

#include <string>

namespace VdiVoxmere {

// The text to the root log node under "con" and, with a line end, to the standard output (wide
// output for the wide text), under the lock that Qt messages are written under.
void PrintLine(const std::string& text);
void PrintLine(const std::wstring& text);

}  // namespace VdiVoxmere
