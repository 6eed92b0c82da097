#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CrashReporterTestUtils/CrashType.h"

namespace iCore {
class MsgThread;
class MsgTimerEx;
}  // namespace iCore

namespace CrashReporterTestUtils {

// One timed crash request read from a "DoCrashJSON" text.
struct CrashPlan {
    int m_timeMs = 0;
    CrashType m_type;
    std::string m_threadName;
};

// The plan of a text {"time_ms": N > 0, "crash_type": <CrashType name>, "thread_name": <text,
// optional>}; nothing for an empty, unparsable or incomplete text.
std::optional<CrashPlan> ParseCrashJson(const std::wstring& text);

// The configuration-driven crash test of an owner on its message thread: made there with the
// "DoCrashJSON" text, it arms a one-shot timer when the text holds a plan (and logs the Warning
// "DoCrashJSON setup. Going to crash in time" on the root log node); when it fires, the crash is
// provoked on the named thread ("" the owner's thread). Destroyed with its owner, on its thread.
class CrashByConfigTimer {
public:
    CrashByConfigTimer(iCore::MsgThread& thread, const std::wstring& jsonText);
    ~CrashByConfigTimer();
    CrashByConfigTimer(const CrashByConfigTimer&) = delete;
    CrashByConfigTimer& operator=(const CrashByConfigTimer&) = delete;

    bool IsArmed() const { return m_timer != nullptr; }

private:
    std::unique_ptr<iCore::MsgTimerEx> m_timer;
};

}  // namespace CrashReporterTestUtils
