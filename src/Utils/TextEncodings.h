#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace Utils {

// Narrow text in the system locale's code page <-> wide text. Every narrow message of the error
// subsystem becomes wide through LocaleStringToUnicode. No codec for the locale is a failed assertion
// "pC != 0"; a non-empty wide text that encodes to no bytes is a failed assertion "res.size() != 0".
// Characters a codec lacks are replaced the way Qt replaces them. Any thread.
std::wstring LocaleStringToUnicode(const std::string& s);
std::string UnicodeToLocaleString(const std::wstring& s);

// UTF-8 <-> wide text through QString; invalid UTF-8 sequences decode to U+FFFD.
std::wstring Utf8ToUnicode(const std::string& s);
std::string UnicodeToUtf8(const std::wstring& s);

// The text in the "Windows-1251" code page. With dosForm the Cyrillic letters are moved to their
// places in code page 866 (192..239 lowered by 64, 240..255 by 16).
std::string ToWindows1251(const QString& s, bool dosForm);

// Wide text is UTF-32 here; where a format counts UTF-16 units these convert. Code points above
// U+FFFF become surrogate pairs. Invalid input (a lone surrogate on either side, a wide character
// that is no Unicode scalar value) becomes U+FFFD, so the result is always well-formed.
std::u16string ToUtf16Units(std::wstring_view s);
std::wstring FromUtf16Units(std::u16string_view units);

}  // namespace Utils
