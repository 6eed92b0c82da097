#pragma once

#include "ESS/Exception.h"

#include <cstdint>
#include <string>

namespace Utils {

// One "name = value" line of an INI document.
class IniFileItem {
public:
    // A value that does not convert to the type asked for.
    class ConvertException : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Splits a comment-free line at the first "=": name and value trimmed; without "=" the whole
    // line is the name and the value is empty. A value longer than one character that begins and
    // ends with quoteChar loses those two characters; nothing else is unquoted.
    IniFileItem(const std::string& line, std::int32_t lineIndex, char quoteChar);

    const std::string& Name() const { return m_name; }
    const std::string& Value() const { return m_value; }
    // 0-based index of the source line.
    std::int32_t Line() const { return m_line; }

    // "0"/"1", or ASCII-case-insensitive "FALSE"/"F"/"TRUE"/"T". Anything else sets *pError (when
    // given, and then returns false) or raises ConvertException.
    bool AsBool(bool* pError = nullptr) const;

    // "Can't convert item's <name> value <value> to <typeName>in line <line>".
    [[noreturn]] void ThrowConvertException(const std::string& typeName) const;

private:
    std::string m_name;
    std::string m_value;
    std::int32_t m_line;
};

}  // namespace Utils
