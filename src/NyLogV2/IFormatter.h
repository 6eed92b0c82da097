#pragma once

#include "Utils/IBasicInterface.h"

#include <string>

namespace NyLogV2 {

struct LogRecord;

// Turns records into the text of one direction. Called only under the log root's lock.
class IFormatter : public Utils::IBasicInterface {
public:
    virtual std::wstring Format(const LogRecord& record) = 0;
    // The same text in line, whose memory is reused: the root keeps its lines from record to record.
    virtual void FormatTo(const LogRecord& record, std::wstring& line) { line = Format(record); }
    // Written once to a device when it joins the directions; empty for nothing.
    virtual std::wstring Header() = 0;
    // Shown in the root's listing of its directions; may be empty.
    virtual std::wstring Describe() = 0;
};

}  // namespace NyLogV2
