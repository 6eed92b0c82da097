#pragma once

#include "Utils/ManagedList.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Utils {

// ASCII upper case: each 'a'..'z' of in is written to out upper-cased, other bytes unchanged.
// in and out must have the same length. False when in holds a byte above 127.
bool StringUpCase(const std::string& in, std::string& out);
std::string StringUpCaseCopy(const std::string& in, bool* pAllAscii = nullptr);

// Per character through the C run-time's towupper / towlower.
std::wstring WStringUpCase(const std::wstring& s);
std::wstring WStringLowCase(const std::wstring& s);

// Whether text begins with prefix, unit for unit.
bool StartsWith(std::string_view text, std::string_view prefix);
bool StartsWith(std::wstring_view text, std::wstring_view prefix);

// Case-insensitive through the global locale's upper-case mapping.
bool IStartsWith(const std::string& text, const std::string& prefix);
bool IContains(const std::wstring& text, const std::wstring& pattern);

// Trim drops only " \n\r\t" at both ends; TrimRight drops what the global locale calls white space.
std::string Trim(const std::string& s);
std::string TrimRight(const std::string& s);

// Fill characters in front of (PadLeft) or behind (PadRight) the text up to width characters;
// a text of width characters or more is returned unchanged.
std::string PadLeft(const std::string& s, std::size_t width, char fill);
std::string PadRight(const std::string& s, std::size_t width, char fill);

// Appends to out the pieces of text between occurrences of delim (a whole string), in order; pieces
// of length 0 only with keepEmpty. Returns how many it appended. An empty delim is a failed
// assertion.
std::size_t Split(std::vector<std::string>& out, std::string_view text, std::string_view delim, bool keepEmpty);

// Clears list and fills it with the pieces of text between occurrences of separator (a whole
// string). An empty separator gives the whole text as one piece. skipEmpty leaves out pieces of
// length 0.
void SplitString(const std::string& text, const std::string& separator, ManagedList<std::string>& list,
                 bool skipEmpty);

// Byte count as text: format with %1 the number and %2 the unit letter ("KMGTP"), for instance
// BytesToText(1536, 1024, 1, "%1%2") is "1.5K"; values below unit print as plain integers.
QString BytesToText(std::uint64_t value, std::uint64_t unit, int precision, const QString& format);

// Arguments the operating system adds to a command line ("-psn_...", "-qmljsdebugger...").
bool IsSystemArgument(const std::string& arg);

}  // namespace Utils
