/*
 * Builds the message text of a failed cast and reads exact boolean words from narrow text.
 */
#include "Utils/LexicalCast.h"

#include <array>
#include <string_view>

std::wstring BadLexicalCast::MakeErrorText(const std::string& reason, const std::wstring& value,
                                           const std::string& fromType, const std::string& toType)
{
    return L"Can't cast '" + Utils::WidenString(fromType) + L"' -> '" + Utils::WidenString(toType) + L"', value '" +
           value + L"': " + Utils::WidenString(reason);
}

namespace Utils {

boost::optional<bool> ParseBool(const std::string& text)
{
    static constexpr std::array<std::string_view, 6> kFalse = {"0", "F", "FALSE", "f", "false", "False"};
    static constexpr std::array<std::string_view, 6> kTrue = {"1", "T", "TRUE", "t", "true", "True"};
    // The two tables share no word, so checking the false words first does not change any result.
    for (std::string_view word : kFalse) {
        if (text == word) {
            return false;
        }
    }
    for (std::string_view word : kTrue) {
        if (text == word) {
            return true;
        }
    }
    // Text matching no word, such as "yes" or " true", gives no value.
    return boost::none;
}

}  // namespace Utils
