#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace NyLogV2::detail {

// Building blocks of the formatters' lines, appending to a wide text.
class FormatHelper {
public:
    // Narrow text in the system code page; ASCII is widened directly.
    static void AppendNarrow(std::wstring& out, const std::string& text);
    // "HH:MM:SS.mmm MM/DD"
    static void AppendTime(std::wstring& out, const boost::posix_time::ptime& time);
    static void AppendDecimal(std::wstring& out, std::uint32_t value);
    // Every run of CR/LF becomes LF followed by the separator four times.
    static void AppendEscaped(std::wstring& out, const std::wstring& message, const std::wstring& separator);
};

// The "HH:MM:SS.mmm MM/DD" text of record times, made anew only when the second changes: records
// come many to a second, and the calendar date is the costly part.
class TimeText {
public:
    static constexpr std::size_t kLength = 18;

    // Writes the kLength characters of time, which is not a special value, to out.
    void Write(const boost::posix_time::ptime& time, wchar_t* out);

private:
    std::int64_t m_second = -1;
    wchar_t m_text[kLength] = {};
};

// The wide form of the last narrow text asked for, optionally filled with blanks at its end to a
// width counted in narrow characters and followed by a fixed text; records of one node, tag or
// thread follow each other, so most lines reuse it.
class WideText {
public:
    explicit WideText(std::size_t fillTo = 0, std::wstring suffix = {}) : m_fillTo(fillTo), m_suffix(std::move(suffix))
    {
    }

    const std::wstring& Of(const std::string& narrow);

private:
    std::size_t m_fillTo;
    std::wstring m_suffix;
    std::string m_narrow;
    std::wstring m_wide;
    bool m_made = false;
};

}  // namespace NyLogV2::detail
