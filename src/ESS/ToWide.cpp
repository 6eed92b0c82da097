#include "ESS/ToWide.h"

#include "Utils/TextEncodings.h"

namespace ESS {

std::wstring ToWide(const std::string& text)
{
    return Utils::LocaleStringToUnicode(text);
}

std::string ToUtf8(const std::wstring& text)
{
    return Utils::UnicodeToUtf8(text);
}

}  // namespace ESS
