#pragma once

#include "ESS/Exception.h"
#include "ESS/Throw.h"
#include "Platform/Base/TypeName.h"
#include "Utils/WidenString.h"

#include <boost/lexical_cast.hpp>
#include <boost/optional.hpp>

#include <sstream>
#include <string>
#include <type_traits>

// A failed conversion between text and a value: "Can't cast '<from type>' -> '<to type>', value
// '<value>': <reason>".
class BadLexicalCast : public ESS::Exception {
public:
    using ESS::Exception::Exception;

    // Every narrow part is widened byte by byte, without a code page.
    static std::wstring MakeErrorText(const std::string& reason, const std::wstring& value,
                                      const std::string& fromType, const std::string& toType);
};

namespace Utils {

// Exact, case-sensitive: "0", "F", "FALSE", "f", "false", "False" are false; "1", "T", "TRUE", "t",
// "true", "True" are true; any other text (blanks included) gives no value.
boost::optional<bool> ParseBool(const std::string& text);

}  // namespace Utils

namespace detail {

template <class From>
std::wstring LexicalCastValueText(const From& value)
{
    if constexpr (std::is_same_v<From, std::string>) {
        return Utils::WidenString(value);
    } else if constexpr (std::is_same_v<From, std::wstring>) {
        return value;
    } else {
        std::wostringstream out;
        out << value;
        return out.str();
    }
}

// Text sources given as C strings convert as strings.
template <class From>
using LexicalCastSource = std::conditional_t<
    std::is_convertible_v<const From&, std::string> && !std::is_same_v<From, std::string>, std::string,
    std::conditional_t<std::is_convertible_v<const From&, std::wstring> && !std::is_same_v<From, std::wstring>,
                       std::wstring, From>>;

}  // namespace detail

// Converts through boost::lexical_cast, except narrow text to bool, which takes Utils::ParseBool.
// A failure is raised as BadLexicalCast through the throw protocol, so the hooks see it.
template <class To, class From>
To LexicalCastImpl(const From value)
{
    using Source = detail::LexicalCastSource<From>;
    if constexpr (!std::is_same_v<Source, From>) {
        return LexicalCastImpl<To, Source>(Source(value));
    } else {
        try {
            if constexpr (std::is_same_v<To, bool>) {
                static_assert(std::is_same_v<From, std::string>, "bool is read from narrow text only");
                const boost::optional<bool> result = Utils::ParseBool(value);
                if (!result) {
                    throw boost::bad_lexical_cast();
                }
                return *result;
            } else {
                return boost::lexical_cast<To>(value);
            }
        } catch (const boost::bad_lexical_cast& e) {
            ESS::DoThrow(BadLexicalCast(
                BadLexicalCast::MakeErrorText(e.what(), detail::LexicalCastValueText(value),
                                              Platform::RawTypeName<From>(), Platform::RawTypeName<To>()),
                ESS_HERE));
        }
    }
}

// LexicalCastImpl that returns defaultValue, when one is given, instead of throwing. The hooks
// have seen the failure before the default is returned.
template <class To, class From>
To LexicalCastV2(const From& value, const boost::optional<To>& defaultValue = boost::none)
{
    try {
        return LexicalCastImpl<To>(value);
    } catch (const BadLexicalCast&) {
        if (defaultValue) {
            return *defaultValue;
        }
        throw;
    }
}
