#pragma once

#include <cstdint>

#include "Utils/StatisticElement.h"

namespace SessTranspLayer {

// How a session connection runs; the plug-in's client uses {1, 1600, 8000, 12000}.
struct StlConfig {
    int m_mode = 1;                        // 1 client, 0 server
    std::uint32_t m_maxPacketSize = 1600;  // the largest block the carrier takes
    int m_respTimeoutMs = 8000;            // how long a request waits for its response
    // The client's ping period; the server's watchdog runs this plus m_respTimeoutMs.
    int m_pingPeriodMs = 12000;
};

struct StlStatistics {
    int m_maxPacketSize = 0;
    int m_sessions = 0;  // sessions created so far
    // One sample per packet sent: its serialized size.
    Utils::StatisticElement<int, std::int64_t, unsigned int> m_send;
    // One sample per carrier delivery received: its size.
    Utils::StatisticElement<int, std::int64_t, unsigned int> m_recv;
};

}  // namespace SessTranspLayer
