#pragma once

#include <string>

namespace ESS {

// Narrow text in the system locale's code page to wide text; every narrow message and every
// assertion condition becomes wide through it.
std::wstring ToWide(const std::string& text);

// Wide text to UTF-8 (the form of what() texts).
std::string ToUtf8(const std::wstring& text);

}  // namespace ESS
