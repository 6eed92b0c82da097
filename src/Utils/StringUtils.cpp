#include "Utils/StringUtils.h"

#include "ESS/Assert.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <cwctype>

namespace Utils {

bool StringUpCase(const std::string& in, std::string& out)
{
    ESS_ASSERT(in.size() == out.size());
    bool allAscii = true;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char ch = in[i];
        if (static_cast<unsigned char>(ch) > 127) {
            allAscii = false;
        }
        out[i] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    }
    return allAscii;
}

std::string StringUpCaseCopy(const std::string& in, bool* pAllAscii)
{
    std::string out(in.size(), '\0');
    const bool allAscii = StringUpCase(in, out);
    if (pAllAscii != nullptr) {
        *pAllAscii = allAscii;
    }
    return out;
}

std::wstring WStringUpCase(const std::wstring& s)
{
    std::wstring res(s);
    for (wchar_t& ch : res) {
        ch = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(ch)));
    }
    return res;
}

std::wstring WStringLowCase(const std::wstring& s)
{
    std::wstring res(s);
    for (wchar_t& ch : res) {
        ch = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(ch)));
    }
    return res;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.starts_with(prefix);
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.starts_with(prefix);
}

bool IStartsWith(const std::string& text, const std::string& prefix)
{
    return boost::algorithm::istarts_with(text, prefix);
}

bool IContains(const std::wstring& text, const std::wstring& pattern)
{
    return boost::algorithm::icontains(text, pattern);
}

std::string Trim(const std::string& s)
{
    constexpr const char* kBlanks = " \n\r\t";
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

std::string TrimRight(const std::string& s)
{
    return boost::algorithm::trim_right_copy(s);
}

std::string PadLeft(const std::string& s, std::size_t width, char fill)
{
    if (width <= s.size()) {
        return s;
    }
    return std::string(width - s.size(), fill) + s;
}

std::string PadRight(const std::string& s, std::size_t width, char fill)
{
    if (width <= s.size()) {
        return s;
    }
    return s + std::string(width - s.size(), fill);
}

std::size_t Split(std::vector<std::string>& out, std::string_view text, std::string_view delim, bool keepEmpty)
{
    ESS_ASSERT(!delim.empty());
    const std::size_t before = out.size();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t found = text.find(delim, pos);
        const std::string_view piece = text.substr(pos, found == std::string_view::npos ? found : found - pos);
        if (keepEmpty || !piece.empty()) {
            out.emplace_back(piece);
        }
        if (found == std::string_view::npos) {
            return out.size() - before;
        }
        pos = found + delim.size();
    }
}

void SplitString(const std::string& text, const std::string& separator, ManagedList<std::string>& list,
                 bool skipEmpty)
{
    list.Resize(0);
    std::vector<std::string> pieces;
    if (!separator.empty()) {
        Split(pieces, text, separator, !skipEmpty);
    } else if (!(skipEmpty && text.empty())) {
        pieces.push_back(text);
    }
    for (std::string& piece : pieces) {
        list.Add(new std::string(std::move(piece)));
    }
}

QString BytesToText(std::uint64_t value, std::uint64_t unit, int precision, const QString& format)
{
    ESS_ASSERT(unit >= 2);
    if (value < unit) {
        return format.arg(QString::number(static_cast<qulonglong>(value), 10), QString());
    }
    static const char kLetters[] = "KMGTP";
    int index = 0;
    std::uint64_t divisor = unit;
    while (index < 4 && value / divisor >= unit) {
        divisor *= unit;
        ++index;
    }
    const double number = static_cast<double>(value) / static_cast<double>(divisor);
    return format.arg(QString::number(number, 'f', precision), QString(QChar(kLetters[index])));
}

bool IsSystemArgument(const std::string& arg)
{
    return IStartsWith(arg, "-psn_") || IStartsWith(arg, "-qmljsdebugger");
}

}  // namespace Utils
