#include "Utils/IniFileUtils.h"

#include "ESS/Throw.h"
#include "Utils/IniFileParseError.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Utils {

namespace IniFileUtils {

namespace {

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

bool IsIdentifierChar(char ch)
{
    return IsAsciiLetter(ch) || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == ' ';
}

// An empty marker never matches, so an empty option turns that kind of comment off.
bool MarkerAt(const std::string& text, std::size_t pos, const std::string& marker)
{
    return !marker.empty() && text.compare(pos, marker.size(), marker) == 0;
}

}  // namespace

void ThrowParseError(const std::string& message, std::int32_t line, const std::string& data)
{
    std::string text = message;
    if (line >= 0) {
        text += " at " + std::to_string(line) + "; data: " + data;
    }
    ESS::DoThrow(IniFileParseError(LocaleStringToUnicode(text), ESS_HERE));
}

void CheckIdentifier(const std::string& name, std::int32_t line, const std::string& data)
{
    if (name.empty()) {
        return;
    }
    bool valid = IsAsciiLetter(name.front());
    for (std::size_t i = 1; valid && i < name.size(); ++i) {
        valid = IsIdentifierChar(name[i]);
    }
    if (!valid) {
        ThrowParseError("Bad identificator " + name, line, data);
    }
}

std::string StripComments(const std::string& line, const IniFile::ParseParams& params, std::int32_t& commentDepth,
                          std::string& error)
{
    // The added blank lets a block-comment end at the very end of the line be seen: ends are
    // tested at the position right after them.
    const std::string work = Trim(line) + " ";
    const std::string& blockEnd = params.m_blockCommentEnd;
    std::string result;
    std::size_t quotes = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (work[i] == params.m_quoteChar) {
            ++quotes;
        }
        if (quotes % 2 == 0) {
            if (MarkerAt(work, i, params.m_blockCommentStart)) {
                ++commentDepth;
            }
            if (!blockEnd.empty() && i >= blockEnd.size() && MarkerAt(work, i - blockEnd.size(), blockEnd)) {
                if (commentDepth <= 0) {
                    error = "Can't close global comment";
                    return std::string();
                }
                --commentDepth;
            }
            if (MarkerAt(work, i, params.m_lineComment)) {
                break;
            }
        }
        if (commentDepth <= 0) {
            result += work[i];
        }
    }
    return Trim(result);
}

}  // namespace IniFileUtils

}  // namespace Utils
