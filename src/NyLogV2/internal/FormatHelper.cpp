#include "NyLogV2/internal/FormatHelper.h"

#include "ESS/ToWide.h"
#include "Utils/StringUtils.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <algorithm>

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

// Two digits of a value below 100.
void PutTwo(wchar_t* out, std::uint64_t value)
{
    out[0] = static_cast<wchar_t>(L'0' + value / 10);
    out[1] = static_cast<wchar_t>(L'0' + value % 10);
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
    auto isBreak = [](wchar_t c) { return c == L'\r' || c == L'\n'; };
    out.reserve(out.size() + message.size() + 8 * separator.size());
    const wchar_t* p = message.data();
    const wchar_t* const end = p + message.size();
    // Runs without a break are copied whole.
    while (p != end) {
        const wchar_t* const stop = std::find_if(p, end, isBreak);
        out.append(p, stop);
        if (stop == end) {
            break;
        }
        out += L'\n';
        for (int i = 0; i < 4; ++i) {
            out += separator;
        }
        p = std::find_if_not(stop, end, isBreak);
    }
}

void TimeText::Write(const boost::posix_time::ptime& time, wchar_t* out)
{
    // Microseconds since a day before any record, so that the second is a plain division.
    static const boost::posix_time::ptime kStart(boost::gregorian::date(1400, 1, 1));
    const std::int64_t us = (time - kStart).total_microseconds();
    const std::int64_t second = us / 1000000;
    if (second != m_second) {
        std::wstring text;
        FormatHelper::AppendTime(text, time);
        text.copy(m_text, kLength);
        m_second = second;
    }
    for (std::size_t i = 0; i < kLength; ++i) {
        out[i] = m_text[i];
    }
    const std::int64_t ms = (us / 1000) % 1000;
    out[9] = static_cast<wchar_t>(L'0' + ms / 100);
    PutTwo(out + 10, static_cast<std::uint64_t>(ms % 100));
}

const std::wstring& WideText::Of(const std::string& narrow)
{
    if (!m_made || narrow != m_narrow) {
        m_narrow = narrow;
        m_wide.clear();
        FormatHelper::AppendNarrow(m_wide, m_fillTo == 0 ? narrow : Utils::PadRight(narrow, m_fillTo, ' '));
        m_wide += m_suffix;
        m_made = true;
    }
    return m_wide;
}

}  // namespace NyLogV2::detail
