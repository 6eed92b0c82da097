#pragma once

#include "NyLogV2/IFormatter.h"
#include "NyLogV2/LogRecord.h"

#include <deque>
#include <memory>

namespace NyLogV2 {

// The log-file line: "HH:MM:SS.mmm MM/DD|thread| [path] | [tag] |message", line breaks in the
// message continued on lines that start with four separators. Header "time|thread|path|tag|data".
std::shared_ptr<IFormatter> CreateCsvFormatter();

// The console and UDP line: "HH:MM:SS.mmm MM/DD [path filled to 18] [tag filled to 8] message".
std::shared_ptr<IFormatter> CreateQuickFormatter();

// Keeps a copy of every record, producing no text, until the log set-up takes them.
class FormatterCollector final : public IFormatter {
public:
    std::wstring Format(const LogRecord& record) override;
    std::wstring Header() override { return {}; }
    // "stored <n> record(s)"
    std::wstring Describe() override;

    // Hands over every stored record, oldest first; the collector keeps none.
    std::deque<LogRecord> TakeRecords();

private:
    std::deque<LogRecord> m_store;
};

}  // namespace NyLogV2
