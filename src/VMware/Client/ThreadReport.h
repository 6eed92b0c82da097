#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "NyLogV2/Log.h"
#include "Utils/Notification.h"
#include "Utils/ThreadTracking.h"

namespace Platform {
class IProcSnapshot;
}

namespace VMware::Client {

// Logs on the node "Threads" the threads the process has when the plug-in starts, then every
// thread that begins or ends. A thread event never waits more than 1 ms for the log: while the
// log is busy its line is kept, marked "[blocked] ", and logged before the next line.
class Tracker {
public:
    static Tracker& Instance();

    void OnThread(const Utils::ThreadTrackingInfo& record);

    // "Threads: user N, system M\n system: a, b\n" + the named threads, one a line.
    static std::string ReportText(const Platform::IProcSnapshot& snapshot);

private:
    Tracker();

    NyLogV2::Log m_log;
    std::mutex m_pendingMutex;
    std::vector<std::string> m_pending;
    Utils::NotificationHandle m_subscription;
};

}  // namespace VMware::Client
