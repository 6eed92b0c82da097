#pragma once

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "ESS/Assert.h"

namespace Win32 {

// A program and its arguments as one command line: every piece trimmed of white space and
// enclosed in double quotes unless it already is; nothing inside is escaped.
class ProcAppArgs {
public:
    ProcAppArgs(const std::wstring& program, const std::vector<std::wstring>& args)
    {
        std::wstring joined;
        for (std::size_t i = 0; i < args.size(); ++i)
            joined += (i == 0 ? L"" : L" ") + QuoteArg(args[i]);
        Make(program, joined);
    }

    void Make(const std::wstring& appIn, const std::wstring& joined)
    {
        ESS_ASSERT(!appIn.empty());
        m_program = appIn;
        m_commandLine = QuoteArg(appIn) + L" " + joined;
    }

    static std::wstring QuoteArg(const std::wstring& text)
    {
        const auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
        const auto first = std::find_if_not(text.begin(), text.end(), blank);
        const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
        const std::wstring trimmed = first < last ? std::wstring(first, last) : std::wstring();
        if (trimmed.size() >= 2 && trimmed.front() == L'"' && trimmed.back() == L'"')
            return trimmed;
        return L"\"" + trimmed + L"\"";
    }

    const std::wstring& Program() const { return m_program; }
    const std::wstring& CommandLine() const { return m_commandLine; }

private:
    std::wstring m_program;
    std::wstring m_commandLine;
};

}  // namespace Win32
