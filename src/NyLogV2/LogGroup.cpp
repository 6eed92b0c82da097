#include "NyLogV2/LogGroup.h"

#include "ESS/Assert.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/internal/LogImpl.h"

#include <exception>
#include <optional>
#include <utility>

namespace NyLogV2 {

void Log::Impl::PutAll(std::vector<LogLine> lines)
{
    std::vector<LogRecord> records;
    records.reserve(lines.size());
    std::optional<LogRecord::Origin> origin;
    for (LogLine& line : lines) {
        ESS_ASSERT(line.m_tag != nullptr);
        const Tag& tag = *line.m_tag;
        if (Active(tag.GetLevel())) {
            if (!origin)
                origin = LogRecord::Origin::Current();
            records.emplace_back(m_root, *origin, tag.GetLevel(), tag.Name(m_root.Mutex()), tag.NoTrim(),
                                 m_path->FullName(), std::move(line.m_text));
        }
    }
    if (!records.empty()) {
        m_root.PutRecords(std::move(records));
    }
}

void AddAll(Log& log, std::vector<LogLine> lines)
{
    log.AssertAlive();
    log.Body()->PutAll(std::move(lines));
}

LogGroupScope::LogGroupScope(Log& log) : m_root(log.Body()->Root()), m_uncaught(std::uncaught_exceptions())
{
    log.AssertAlive();
    m_root.BeginHold();
}

LogGroupScope::~LogGroupScope() noexcept(false)
{
    if (std::uncaught_exceptions() > m_uncaught) {
        try {
            m_root.EndHold();
        } catch (...) {
            // The exception in flight goes on; a second one would end the process.
        }
        return;
    }
    m_root.EndHold();
}

}  // namespace NyLogV2
