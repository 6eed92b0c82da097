#include "NyLogV2/Formatters.h"

#include "NyLogV2/internal/FormatHelper.h"
#include "Utils/StringUtils.h"
#include "Utils/TextFileWriter.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace NyLogV2 {

namespace {

using detail::FormatHelper;

class CsvFormatter final : public IFormatter, private FormatHelper {
public:
    explicit CsvFormatter(std::wstring separator) : m_separator(std::move(separator)) {}

    std::wstring Format(const LogRecord& r) override
    {
        std::wstring line;
        line.reserve(48 + r.m_threadName.size() + r.m_path.size() + r.m_tagName.size() + r.m_message.size());
        AppendTime(line, r.m_time);
        line += m_separator;
        if (!r.m_threadName.empty()) {
            AppendNarrow(line, r.m_threadName);
            line += L" [";
            AppendDecimal(line, r.m_threadId);
            line += L']';
        } else {
            AppendDecimal(line, r.m_threadId);
        }
        line += m_separator;
        line += L" [";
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

    std::wstring Header() override
    {
        const std::wstring& s = m_separator;
        return L"time" + s + L"thread" + s + L"path" + s + L"tag" + s + L"data";
    }

    std::wstring Describe() override { return {}; }

private:
    std::wstring m_separator;
};

class QuickFormatter final : public IFormatter {
public:
    std::wstring Format(const LogRecord& r) override
    {
        std::wstring line = m_time.Format(r.m_time);
        line += L" [";
        FormatHelper::AppendNarrow(line, Utils::PadRight(r.m_path, 18, ' '));
        line += L"] [";
        FormatHelper::AppendNarrow(line, Utils::PadRight(r.m_tagName, 8, ' '));
        line += L"] ";
        line += r.m_message;
        return line;
    }

    std::wstring Header() override { return {}; }
    std::wstring Describe() override { return {}; }

private:
    Utils::TextFileWriter::TimeFormatter m_time{/*shortVariant=*/true, 0};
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
