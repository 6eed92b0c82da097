#pragma once

#include "Utils/IniFile.h"

#include <cstdint>
#include <string>

namespace Utils {

namespace IniFileUtils {

// Raises IniFileParseError with message, followed by " at " line "; data: " data when line is 0
// or more. The narrow text is taken in the locale code page.
[[noreturn]] void ThrowParseError(const std::string& message, std::int32_t line, const std::string& data);

// Section names: empty, or an ASCII letter followed by ASCII letters, digits, '_', '-' and blanks.
// Otherwise raises "Bad identificator " + name with line and data.
void CheckIdentifier(const std::string& name, std::int32_t line, const std::string& data);

// The useful part of one line: comments cut, trimmed. commentDepth carries the nesting of block
// comments from line to line. An unmatched block-comment end sets error to "Can't close global
// comment" and returns the empty text. Markers count only outside quotes.
std::string StripComments(const std::string& line, const IniFile::ParseParams& params, std::int32_t& commentDepth,
                          std::string& error);

}  // namespace IniFileUtils

}  // namespace Utils
