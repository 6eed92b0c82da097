#include "Platform/WinImpl/Tr.h"

#include "Utils/TextEncodings.h"

namespace Platform {

namespace {

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::wstring::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

}  // namespace

std::wstring Tr(const std::string& utf8Text, const std::string& /*disambiguation*/, int n)
{
    std::wstring text = Utils::Utf8ToUnicode(utf8Text);
    if (n == -1)
        return text;
    const std::wstring number = std::to_wstring(n);
    ReplaceAll(text, L"%n", number);
    ReplaceAll(text, L"%Ln", number);
    return text;
}

}  // namespace Platform
