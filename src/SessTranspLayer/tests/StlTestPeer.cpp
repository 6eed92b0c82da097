#include "StlTestPeer.h"

namespace StlTest {

SessTranspLayer::StlConfig TestConfig(int mode)
{
    SessTranspLayer::StlConfig cfg;
    cfg.m_mode = mode;
    cfg.m_maxPacketSize = 1600;
    cfg.m_respTimeoutMs = 200;
    cfg.m_pingPeriodMs = 300;
    return cfg;
}

Peer::Peer(LossyLink& link, int side, const SessTranspLayer::StlConfig& cfg, NyLogV2::Log& log)
    : m_thread(side == 0 ? "StlCli" : "StlSrv")
{
    m_thread.RunSync([&] {
        m_end = std::make_unique<LinkEnd>(link, side);
        m_conn = std::make_unique<SessTranspLayer::StlConnection>(cfg, log, *this, *m_end);
    });
}

Peer::~Peer()
{
    m_thread.RunSync([this] {
        m_end.reset();
        m_conn.reset();
    });
}

void Peer::Do(const std::function<void(SessTranspLayer::StlConnection&)>& fn)
{
    m_thread.RunSync([&] { fn(*m_conn); });
}

SessTranspLayer::StlConnectionImpl::St Peer::State()
{
    SessTranspLayer::StlConnectionImpl::St st;
    Do([&](SessTranspLayer::StlConnection& c) { st = c.Impl().GetState(); });
    return st;
}

std::uint64_t Peer::SrcId()
{
    std::uint64_t id = 0;
    Do([&](SessTranspLayer::StlConnection& c) { id = c.Impl().SrcId(); });
    return id;
}

std::vector<Heard> Peer::HeardSoFar() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_heard;
}

std::size_t Peer::Count(Heard::Kind kind) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts[kind];
}

bool Peer::WaitCount(Heard::Kind kind, std::size_t count, int timeoutMs) const
{
    return iCoreTest::WaitFor([&] { return Count(kind) >= count; }, timeoutMs);
}

bool Peer::WaitState(SessTranspLayer::StlConnectionImpl::St::Value st, int timeoutMs)
{
    return iCoreTest::WaitFor([&] { return State() == st; }, timeoutMs);
}

std::vector<SessTranspLayer::DiscCause> Peer::Causes() const
{
    std::vector<SessTranspLayer::DiscCause> causes;
    for (const Heard& h : HeardSoFar()) {
        if (h.m_kind == Heard::Disconnected)
            causes.push_back(h.m_cause);
    }
    return causes;
}

void Peer::OnSessionConnected(std::uint64_t id)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts[Heard::Connected];
    m_heard.push_back({Heard::Connected, {}, {}, id, std::chrono::steady_clock::now()});
}

void Peer::OnSessionData(const Utils::ByteArray& payload, std::uint64_t id)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts[Heard::Data];
    m_heard.push_back({Heard::Data, {}, payload, id, std::chrono::steady_clock::now()});
}

void Peer::OnSessionDisconnected(SessTranspLayer::DiscCause cause, std::uint64_t id)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts[Heard::Disconnected];
    m_heard.push_back({Heard::Disconnected, cause, {}, id, std::chrono::steady_clock::now()});
}

}  // namespace StlTest
