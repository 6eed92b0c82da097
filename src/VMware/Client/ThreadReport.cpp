/*
 * Writes a report of the process's threads to the log at startup, then logs each thread begin and
 * end that thread tracking reports. Instance creates the one tracker on first use. Its constructor
 * logs ReportText of a fresh snapshot and only then subscribes OnThread. OnThread tries the log
 * root's mutex for 1 ms. While that fails it keeps lines in m_pending, then writes them in arrival
 * order ahead of the next line that gets through.
 */
#include "VMware/Client/ThreadReport.h"

#include <fmt/format.h>

#include "NyLogV2/LogRoot.h"
#include "NyLogV2/RootMutex.h"
#include "Platform/Base/ThreadId.h"
#include "Platform/WinImpl/ProcSnapshot.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"
#include "Utils/ThreadNames.h"

namespace VMware::Client {

Tracker& Tracker::Instance()
{
    // Never destroyed: threads report until the process ends.
    static Tracker* s_tracker = new Tracker;
    return *s_tracker;
}

Tracker::Tracker() : m_log(NyLogV2::LogRoot::RootLog(), "Threads")
{
    std::string text;
    {
        const Platform::WinProcSnapshot snapshot;
        // The snapshot lives only in this block, so it is released before the log call and the
        // subscription.
        text = ReportText(snapshot);
    }
    m_log.Add(NyLogV2::TagInfo, L"startup: {}", Utils::Utf8ToUnicode(text));
    // Subscribing last puts the startup line ahead of any begin or end line.
    m_subscription = Utils::ThreadTracking::Subscribe([this](const Utils::ThreadTrackingInfo& r) { OnThread(r); });
}

std::string Tracker::ReportText(const Platform::IProcSnapshot& snapshot)
{
    if (snapshot.ThreadCount() == 0)
        return "no thread info";
    std::vector<std::string> user;
    std::vector<std::string> system;
    for (std::size_t i = 0; i < snapshot.ThreadCount(); ++i) {
        const std::uint32_t id = snapshot.ThreadId(i);
        const std::string name = Utils::ThreadNames::Instance().GetName(id);
        // A thread with no registered name counts as a system thread and shows only its id. For
        // example, ids 10 and 11 with only 11 named as w give "Threads: user 1, system 1\n system:
        // 10\n    11: w".
        if (name.empty())
            system.push_back(std::to_string(id));
        else
            user.push_back(fmt::format("{:>6}: {}", id, name));
    }
    const auto join = [](const std::vector<std::string>& items, const char* sep) {
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i == 0 ? "" : sep) + items[i];
        return out;
    };
    return fmt::format("Threads: user {}, system {}\n system: {}\n{}", user.size(), system.size(), join(system, ", "),
                       join(user, "\n"));
}

void Tracker::OnThread(const Utils::ThreadTrackingInfo& record)
{
    bool blocked = false;
    {
        // Holds the root mutex for at most 1 ms and releases it at once. Only whether it was taken
        // is kept.
        const NyLogV2::RootTryLock tryLock(NyLogV2::LogRoot::Instance().Mutex(), 1);
        blocked = !tryLock.Locked();
    }
    const std::string line =
        fmt::format("{}{} id {}", blocked ? "[blocked] " : "", record.m_begin ? "begin" : "end", Platform::GetCurrentThreadId());
    // Serializes threads that report at the same moment, so each pending line is written once and
    // before the current one.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (blocked) {
        m_pending.push_back(line);
        return;
    }
    // Earlier blocked lines go out oldest first and keep their "[blocked] " mark.
    for (const std::string& pending : m_pending)
        m_log.Add(NyLogV2::TagInfo, pending.c_str());
    m_pending.clear();
    m_log.Add(NyLogV2::TagInfo, line.c_str());
}

}  // namespace VMware::Client
