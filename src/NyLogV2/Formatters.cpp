#include "NyLogV2/Formatters.h"

#include "NyLogV2/internal/FormatHelper.h"
#include "NyLogV2/internal/TextRuns.h"
#include "Utils/StringUtils.h"
#include "Utils/TextFileWriter.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace NyLogV2 {

namespace {

using detail::FormatHelper;

class CsvFormatter final : public IFormatter, private FormatHelper {
public:
    explicit CsvFormatter(std::wstring separator)
        : m_separator(std::move(separator)), m_path(0, L"] " + m_separator + L" ["), m_tag(0, L"] " + m_separator)
    {
    }

    // Time, then the thread, path and tag columns each kept with the fixed text around them, then
    // the message: one line sized once, from five pieces. This runs for every record of a log file.
    std::wstring Format(const LogRecord& r) override
    {
        std::wstring line;
        FormatTo(r, line);
        return line;
    }

    void FormatTo(const LogRecord& r, std::wstring& line) override
    {
        if (r.m_time.is_special()) {
            line = FormatPlain(r);
            return;
        }
        const std::wstring& thread = ThreadColumn(r);
        const std::wstring& path = m_path.Of(r.m_path);
        const std::wstring& tag = m_tag.Of(r.m_tagName);
        const std::size_t head = detail::TimeText::kLength + thread.size() + path.size() + tag.size();
        line.resize(head + r.m_message.size());
        wchar_t* out = line.data();
        m_time.Write(r.m_time, out);
        out += detail::TimeText::kLength;
        out = Put(out, thread);
        out = Put(out, path);
        out = Put(out, tag);
        // A message without CR or LF is its own escaped form.
        if (!detail::CopyWithoutLineBreak(out, r.m_message.data(), r.m_message.size())) {
            line.resize(head);
            AppendEscaped(line, r.m_message, m_separator);
        }
    }

    std::wstring Header() override
    {
        const std::wstring& s = m_separator;
        return L"time" + s + L"thread" + s + L"path" + s + L"tag" + s + L"data";
    }

    std::wstring Describe() override { return {}; }

private:
    static wchar_t* Put(wchar_t* out, const std::wstring& text)
    {
        std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
        return out + text.size();
    }

    // The separator, the thread (its name, " [", the id and "]", or the id alone for a thread
    // without a name), the separator and " [" that opens the path.
    const std::wstring& ThreadColumn(const LogRecord& r)
    {
        const std::string& name = *r.m_threadName;
        if (!m_threadMade || r.m_threadId != m_threadId ||
            (r.m_threadName != m_threadNameText && name != *m_threadNameText)) {
            m_threadColumn = m_separator;
            if (!name.empty()) {
                AppendNarrow(m_threadColumn, name);
                m_threadColumn += L" [";
                AppendDecimal(m_threadColumn, r.m_threadId);
                m_threadColumn += L']';
            } else {
                AppendDecimal(m_threadColumn, r.m_threadId);
            }
            m_threadColumn += m_separator;
            m_threadColumn += L" [";
            m_threadId = r.m_threadId;
            m_threadNameText = r.m_threadName;
            m_threadMade = true;
        }
        return m_threadColumn;
    }

    // Field by field; for times without a calendar date.
    std::wstring FormatPlain(const LogRecord& r)
    {
        std::wstring line;
        AppendTime(line, r.m_time);
        line += ThreadColumn(r);
        AppendNarrow(line, r.m_path);
        line += L"] ";
        line += m_separator;
        line += L" [";
        AppendNarrow(line, r.m_tagName);
        line += L"] ";
        line += m_separator;
        AppendEscaped(line, r.m_message, m_separator);
        return line;
    }

    std::wstring m_separator;
    detail::TimeText m_time;
    detail::WideText m_path;  // with "] ", the separator and " [" that opens the tag
    detail::WideText m_tag;   // with "] " and the separator
    bool m_threadMade = false;
    std::uint32_t m_threadId = 0;
    std::shared_ptr<const std::string> m_threadNameText;  // the record's own, to compare it at once
    std::wstring m_threadColumn;
};

class QuickFormatter final : public IFormatter {
public:
    std::wstring Format(const LogRecord& r) override
    {
        std::wstring line = TimeText(r.m_time);
        line += L" [";
        line += m_path.Of(r.m_path);
        line += L"] [";
        line += m_tag.Of(r.m_tagName);
        line += L"] ";
        line += r.m_message;
        return line;
    }

    std::wstring Header() override { return {}; }
    std::wstring Describe() override { return {}; }

private:
    // The time formatter's text, asked for once per second: within a second only the three digits
    // of the milliseconds change.
    std::wstring TimeText(const boost::posix_time::ptime& time)
    {
        if (time.is_special()) {
            return m_time.Format(time);
        }
        const std::uint64_t t = static_cast<std::uint64_t>(time.time_of_day().total_microseconds());
        const std::int64_t day = static_cast<std::int64_t>(time.date().day_number());
        const std::int64_t second = static_cast<std::int64_t>(t / 1000000u);
        if (day != m_day || second != m_second) {
            m_text = m_time.Format(time);
            m_msAt = m_text.find(L'.');
            m_day = day;
            m_second = second;
        }
        if (m_msAt == std::wstring::npos || m_msAt + 4 > m_text.size()) {
            return m_time.Format(time);
        }
        std::wstring text = m_text;
        const std::uint64_t ms = (t / 1000u) % 1000;
        text[m_msAt + 1] = static_cast<wchar_t>(L'0' + ms / 100);
        text[m_msAt + 2] = static_cast<wchar_t>(L'0' + ms / 10 % 10);
        text[m_msAt + 3] = static_cast<wchar_t>(L'0' + ms % 10);
        return text;
    }

    Utils::TextFileWriter::TimeFormatter m_time{/*shortVariant=*/true, 0};
    std::int64_t m_day = -1;
    std::int64_t m_second = -1;
    std::wstring m_text;
    std::size_t m_msAt = std::wstring::npos;
    detail::WideText m_path{18};
    detail::WideText m_tag{8};
};

}  // namespace

std::shared_ptr<IFormatter> CreateCsvFormatter()
{
    return std::make_shared<CsvFormatter>(L"|");
}

std::shared_ptr<IFormatter> CreateQuickFormatter()
{
    return std::make_shared<QuickFormatter>();
}

std::wstring FormatterCollector::Format(const LogRecord& record)
{
    m_store.push_back(record);
    return {};
}

std::wstring FormatterCollector::Describe()
{
    return fmt::format(L"stored {} record(s)", m_store.size());
}

std::deque<LogRecord> FormatterCollector::TakeRecords()
{
    std::deque<LogRecord> taken;
    taken.swap(m_store);
    return taken;
}

}  // namespace NyLogV2
