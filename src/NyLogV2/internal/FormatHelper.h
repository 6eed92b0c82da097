#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>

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

}  // namespace NyLogV2::detail
