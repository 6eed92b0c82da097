#include "NyLogV2/internal/FormatHelper.h"

#include "ESS/ToWide.h"

namespace NyLogV2::detail {

namespace {

void AppendPadded(std::wstring& out, std::uint64_t value, int width)
{
    wchar_t digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) {
        out += L'0';
    }
    while (n > 0) {
        out += digits[--n];
    }
}

}  // namespace

void FormatHelper::AppendNarrow(std::wstring& out, const std::string& text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += ESS::ToWide(text);
            return;
        }
    }
    out.append(text.begin(), text.end());
}

void FormatHelper::AppendTime(std::wstring& out, const boost::posix_time::ptime& time)
{
    const std::uint64_t t = static_cast<std::uint64_t>(time.time_of_day().total_microseconds());
    AppendPadded(out, t / 3600000000u, 2);
    out += L':';
    AppendPadded(out, (t / 60000000u) % 60, 2);
    out += L':';
    AppendPadded(out, (t / 1000000u) % 60, 2);
    out += L'.';
    AppendPadded(out, (t / 1000u) % 1000, 3);
    out += L' ';
    const auto ymd = time.date().year_month_day();
    AppendPadded(out, ymd.month.as_number(), 2);
    out += L'/';
    AppendPadded(out, ymd.day.as_number(), 2);
}

void FormatHelper::AppendDecimal(std::wstring& out, std::uint32_t value)
{
    AppendPadded(out, value, 1);
}

void FormatHelper::AppendEscaped(std::wstring& out, const std::wstring& message, const std::wstring& separator)
{
    out.reserve(out.size() + message.size());
    bool inBreak = false;
    for (wchar_t c : message) {
        if (c == L'\r' || c == L'\n') {
            if (!inBreak) {
                out += L'\n';
                for (int i = 0; i < 4; ++i) {
                    out += separator;
                }
                inBreak = true;
            }
            continue;
        }
        inBreak = false;
        out += c;
    }
}

}  // namespace NyLogV2::detail
