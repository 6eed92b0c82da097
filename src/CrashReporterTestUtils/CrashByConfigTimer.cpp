#include "CrashReporterTestUtils/CrashByConfigTimer.h"

#include "CrashReporterTestUtils/Crasher.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Utils/JsonNode.h"
#include "Utils/TextEncodings.h"
#include "iCore/MsgTimerEx.h"

namespace CrashReporterTestUtils {

namespace {

constexpr std::int64_t kMaxIntervalMs = 1296000000;

}  // namespace

std::optional<CrashPlan> ParseCrashJson(const std::wstring& text)
{
    if (text.empty() || !Utils::JsonNode::ReadValue(text))
        return std::nullopt;
    try {
        const Utils::JsonNode root(text);
        const std::shared_ptr<Utils::JsonNode> time = root.Find(L"time_ms");
        const std::shared_ptr<Utils::JsonNode> type = root.Find(L"crash_type");
        if (!time || !type || !time->GetValue().is_number_integer())
            return std::nullopt;
        const std::int64_t ms = time->AsInt();
        if (ms <= 0 || ms > kMaxIntervalMs)
            return std::nullopt;
        CrashPlan plan;
        plan.m_timeMs = static_cast<int>(ms);
        if (!type->GetValue().is_string() || !plan.m_type.FromString(type->GetValue().get<std::string>(), false))
            return std::nullopt;
        if (const std::shared_ptr<Utils::JsonNode> thread = root.Find(L"thread_name")) {
            if (!thread->GetValue().is_string())
                return std::nullopt;
            plan.m_threadName = thread->GetValue().get<std::string>();
        }
        return plan;
    } catch (const Utils::JsonNode::Error&) {
        return std::nullopt;
    }
}

CrashByConfigTimer::CrashByConfigTimer(iCore::MsgThread& thread, const std::wstring& jsonText)
{
    const std::optional<CrashPlan> plan = ParseCrashJson(jsonText);
    if (!plan)
        return;
    m_timer = std::make_unique<iCore::MsgTimerEx>(thread);
    const CrashPlan copy = *plan;
    m_timer->Start(
        [copy] {
            Crasher crasher;
            crasher.Crash(copy.m_threadName, copy.m_type);
        },
        plan->m_timeMs, false);
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagWarning, L"DoCrashJSON setup. Going to crash in time");
}

CrashByConfigTimer::~CrashByConfigTimer() = default;

}  // namespace CrashReporterTestUtils
