#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LossyLink.h"
#include "NyLogV2/Log.h"
#include "SessTranspLayer/StlConnection.h"
#include "iCore/tests/TestThread.h"

namespace StlTest {

// What a session's user heard, in order.
struct Heard {
    enum Kind { Connected, Data, Disconnected } m_kind;
    SessTranspLayer::DiscCause m_cause;
    Utils::ByteArray m_data;
    std::uint64_t m_id;
    std::chrono::steady_clock::time_point m_at;
};

// Short timers for tests: responses within 200 ms, pings every 300 ms, server watchdog 500 ms.
SessTranspLayer::StlConfig TestConfig(int mode);

// One session connection with its carrier end, on a message thread of its own, and its user.
class Peer final : public SessTranspLayer::IStl2Owner {
public:
    Peer(LossyLink& link, int side, const SessTranspLayer::StlConfig& cfg, NyLogV2::Log& log);
    ~Peer() override;

    // Runs fn with the connection on its thread and returns when it has run.
    void Do(const std::function<void(SessTranspLayer::StlConnection&)>& fn);
    SessTranspLayer::StlConnectionImpl::St State();
    std::uint64_t SrcId();

    std::vector<Heard> HeardSoFar() const;
    std::size_t Count(Heard::Kind kind) const;
    // Waits until the user has heard count events of the kind.
    bool WaitCount(Heard::Kind kind, std::size_t count, int timeoutMs = 10000) const;
    bool WaitState(SessTranspLayer::StlConnectionImpl::St::Value st, int timeoutMs = 10000);
    std::vector<SessTranspLayer::DiscCause> Causes() const;

    void OnSessionConnected(std::uint64_t id) override;
    void OnSessionData(const Utils::ByteArray& payload, std::uint64_t id) override;
    void OnSessionDisconnected(SessTranspLayer::DiscCause cause, std::uint64_t id) override;

private:
    mutable std::mutex m_mutex;
    std::vector<Heard> m_heard;
    std::size_t m_counts[3] = {0, 0, 0};
    iCoreTest::TestThread m_thread;
    std::unique_ptr<LinkEnd> m_end;
    std::unique_ptr<SessTranspLayer::StlConnection> m_conn;
};

}  // namespace StlTest
