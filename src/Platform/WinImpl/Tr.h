#pragma once

#include <string>

namespace Platform {

// The user-visible form of a UTF-8 source text. With n other than -1 every "%n" and "%Ln" becomes
// n in decimal. There is no translation table, so the disambiguation plays no part.
std::wstring Tr(const std::string& utf8Text, const std::string& disambiguation, int n);

}  // namespace Platform
