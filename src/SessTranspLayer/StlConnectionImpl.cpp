#include "SessTranspLayer/StlConnectionImpl.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "ESS/ToWide.h"
#include "SessTranspLayer/StlConnectionEvents.h"
#include "Utils/Random.h"
#include "Utils/TimerTicks.h"

namespace SessTranspLayer {

namespace {

std::mutex& IdMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Seeded with the tick counter on first use; callers hold IdMutex().
Utils::Random& IdRandom()
{
    static Utils::Random random(Utils::TimerTicks().GetTicks());
    return random;
}

std::wstring Wide(const std::string& s) { return ESS::ToWide(s); }

}  // namespace

std::uint32_t GenerateSessionId()
{
    const std::lock_guard<std::mutex> lock(IdMutex());
    return IdRandom().Next(0xFFFFFFFFu) + 1u;
}

std::uint64_t GenerateConnectionId()
{
    const std::lock_guard<std::mutex> lock(IdMutex());
    const std::uint64_t a = IdRandom().Next(0xFFFFFFFFu);
    const std::uint64_t b = IdRandom().Next(0xFFFFFFFFu);
    return (a + 1) * (b + 1);
}

const NyMeta::EnumRawInfo& StlConnectionImpl::St::Table()
{
    static const char* const kNames[] = {"stInitialCli", "stInitialSrv", "stWaitConnected",
                                         "stConnected",  "stWaitDisc",   "stWaitTranspCli"};
    static const std::int32_t kValues[] = {0, 1, 2, 3, 4, 5};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 6};
    return kInfo;
}

std::wstring StlConnectionImpl::EvErr::ToString() const { return L"EvErr cause: " + m_cause.ToWString(); }

StlConnectionImpl::SessionEnv::SessionEnv(iCore::MsgThread& thread, int respTimeoutMs)
    : m_respTimeoutMs(respTimeoutMs), m_pingTimer(thread),
      m_reqToRsp{{StlCmd::cmdConnect, StlCmd::cmdConnected},
                 {StlCmd::cmdPing, StlCmd::cmdPong},
                 {StlCmd::cmdDisc, StlCmd::cmdDisconnected}}
{
    for (const auto& [req, rsp] : m_reqToRsp)
        m_rspTimers[rsp] = std::make_unique<iCore::MsgTimerEx>(thread);
}

StlConnectionImpl::StlConnectionImpl(const StlConfig& cfg, NyLogV2::Log& parentLog, IStl2Owner& user,
                                     IStlTransport& transport)
    : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_cfg(cfg), m_srcId(GenerateConnectionId()),
      m_user(user), m_transport(transport), m_log(parentLog, cfg.m_mode == 1 ? "StlClient" : "StlServer"),
      m_tagPacket(16, std::string("packet")), m_tagState(16, std::string("state")),
      m_tagFsmEv(16, std::string("FsmEv")), m_tagFsmWarning(16, std::string("FsmWarning")),
      m_tagFsmErr(16, std::string("FsmErr")),
      m_fsm(
          cfg.m_mode == 1 ? St(St::stInitialCli) : St(St::stInitialSrv),
          [this](const EvBase& ev) {
              if (m_log.Active(m_tagFsmWarning.GetLevel()))
                  m_log.Add(m_tagFsmWarning, L"No transition for {} in state {}", ev.ToString(), StateName());
          },
          [this](const St& from, const St& to) {
              if (m_log.Active(m_tagState.GetLevel()))
                  m_log.Add(m_tagState, "Change state: {}->{}", from.ToString(), to.ToString());
          })
{
    ESS_ASSERT(m_cfg.m_maxPacketSize > 0);
    m_stat.m_maxPacketSize = static_cast<int>(m_cfg.m_maxPacketSize);
    m_sessionEnv = std::make_unique<SessionEnv>(getMsgThread(), m_cfg.m_respTimeoutMs);
    m_transport.SetUser(*this);
    if (IsClientMode())
        FillClientTable();
    else
        FillServerTable();
    m_log.Add(NyLogV2::TagInfo, "SrcId = {}", m_srcId);
    if (IsClientMode()) {
        if (m_transport.IsConnected())
            PostEvent(EvConnectCmd());
        else
            PostEvent(EvWaitTranspCmd());
    }
}

StlConnectionImpl::~StlConnectionImpl() = default;

std::wstring StlConnectionImpl::StateName() const { return m_fsm.GetState().ToWString(); }

bool StlConnectionImpl::IsConnected() const { return m_fsm.GetState() == St(St::stConnected); }

void StlConnectionImpl::RunEvent(const EvBase& ev)
{
    // The event's text is built only when the line is written.
    if (m_log.Active(m_tagFsmEv.GetLevel()))
        m_log.Add(m_tagFsmEv, L"{} in state {}", ev.ToString(), StateName());
    m_fsm.DoEvent(ev, Utils::FsmTable(0));
}

void StlConnectionImpl::Connect() { RunEvent(EvConnectCmd()); }

void StlConnectionImpl::Disconnect() { RunEvent(EvDiscUserCmd()); }

void StlConnectionImpl::SendData(const Utils::ByteArray& data)
{
    if (!IsConnected()) {
        m_log.Add(NyLogV2::TagWarning, L"User try Send data in state {}. Ignore.", StateName());
        return;
    }
    if (data.Size() > StlPacket::kMaxDataSize) {
        m_log.Add(NyLogV2::TagWarning, "User data of {} bytes is above the limit of {}. Ignore.", data.Size(),
                  StlPacket::kMaxDataSize);
        return;
    }
    m_log.Add(m_tagFsmEv, "User SendData size {}", data.Size());
    SendCmd(StlCmd::cmdData, data);
}

void StlConnectionImpl::OnConnected()
{
    m_log.Add(m_tagFsmEv, "Transport connected.");
    PostEvent(EvConnectCmd());
}

void StlConnectionImpl::OnTranspError(const std::wstring& text)
{
    m_log.Add(m_tagFsmEv, L"Transport OnError with cause {}", text);
    PostEvent(EvErr(DiscCause::dcTranspErr));
}

void StlConnectionImpl::SendCmd(StlCmd cmd, const Utils::ByteArray& payload)
{
    ESS_ASSERT(m_currSession);
    const std::uint16_t num = m_currSession->m_txNum++;
    const StlPacket packet(m_srcId, m_currSession->m_sessionId, num, cmd, payload);
    if (m_log.Active(m_tagPacket.GetLevel()))
        m_log.Add(m_tagPacket, "Tx: {}", packet.ToString());
    SendBytes(StlPacketSerializer::Serialize(packet));

    const auto rsp = m_sessionEnv->m_reqToRsp.find(cmd.CastToInt());
    if (rsp == m_sessionEnv->m_reqToRsp.end())
        return;
    if (cmd == StlCmd::cmdPing) {
        // The pong is due a response time-out after the oldest unanswered ping: a later ping must
        // not push it back, or a ping period shorter than the time-out would never let it expire.
        m_sessionEnv->m_unansweredPings.push_back(std::chrono::steady_clock::now());
        if (m_sessionEnv->m_unansweredPings.size() > 1)
            return;
    }
    StartRspTimer(rsp->second, m_sessionEnv->m_respTimeoutMs);
}

void StlConnectionImpl::StartRspTimer(std::int32_t rsp, int intervalMs)
{
    m_sessionEnv->m_rspTimers.at(rsp)->Start([this] { RunEvent(EvErr(DiscCause::dcRspTimeout)); }, intervalMs,
                                             false);
}

// A pong answers the oldest unanswered ping; the next one, if any, keeps the time it was sent at.
void StlConnectionImpl::OnPong()
{
    auto& pings = m_sessionEnv->m_unansweredPings;
    if (!pings.empty())
        pings.pop_front();
    m_sessionEnv->m_rspTimers.at(StlCmd::cmdPong)->Stop();
    if (pings.empty())
        return;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pings.front());
    const auto left = m_sessionEnv->m_respTimeoutMs - waited.count();
    StartRspTimer(StlCmd::cmdPong, static_cast<int>(std::max<std::int64_t>(left, 1)));
}

void StlConnectionImpl::SendBytes(const Utils::ByteArray& bytes)
{
    m_stat.m_send.Add(static_cast<int>(bytes.Size()));
    const std::uint32_t max = m_cfg.m_maxPacketSize;
    if (bytes.Size() <= max) {
        m_transport.Send(bytes);
        return;
    }
    for (std::uint32_t offset = 0; offset < bytes.Size(); offset += max) {
        const std::uint32_t size = std::min(max, bytes.Size() - offset);
        m_transport.Send(Utils::ByteArray(bytes.Data() + offset, size));
    }
}

void StlConnectionImpl::OnDataRecv(const Utils::ByteArray& data)
{
    m_stat.m_recv.Add(static_cast<int>(data.Size()));
    for (auto& packet : m_sessionEnv->m_serializer.ProcessData(data))
        ProcessPacket(std::move(packet));
}

void StlConnectionImpl::ProcessPacket(std::unique_ptr<StlPacket> packet)
{
    const StlPacket& p = *packet;
    if (m_log.Active(m_tagPacket.GetLevel()))
        m_log.Add(m_tagPacket, "Rx: {}", p.ToString());
    if (!CheckRxPacket(p))
        return;
    if (!m_currSession) {
        m_log.Add(NyLogV2::TagWarning, L"Unexpected packet without curr session. Packet ignored. Rx: {} State: {}",
                  Wide(p.ToString()), StateName());
        return;
    }
    ++m_currSession->m_rxNum;
    const auto timer = m_sessionEnv->m_rspTimers.find(p.m_cmd);
    if (p.m_cmd == StlCmd::cmdPong)
        OnPong();
    else if (timer != m_sessionEnv->m_rspTimers.end())
        timer->second->Stop();

    switch (p.m_cmd) {
    case StlCmd::cmdConnect:
        RunEvent(EvConnectPackCmd());
        break;
    case StlCmd::cmdConnected:
        RunEvent(EvConnected());
        break;
    case StlCmd::cmdDisc:
        RunEvent(EvDiscPackCmd());
        break;
    case StlCmd::cmdDisconnected:
        RunEvent(EvDisconected());
        break;
    case StlCmd::cmdPing:
        RunEvent(EvPing());
        break;
    case StlCmd::cmdPong:
        RunEvent(EvPong());
        break;
    case StlCmd::cmdData:
        RunEvent(EvRxData(p.m_data));
        break;
    default:
        break;
    }
}

bool StlConnectionImpl::CheckRxPacket(const StlPacket& p)
{
    const St state = m_fsm.GetState();
    if (state == St(St::stInitialSrv)) {
        if (p.m_cmd != StlCmd::cmdConnect)
            return false;
        NewSession();
        return SrvPrcInitialPacket(p);
    }
    if (state == St(St::stWaitConnected)) {
        if (p.m_cmd == StlCmd::cmdConnected)
            return CliPrcInitialPacket(p);
        m_log.Add(m_tagFsmWarning, "Wrong type of initial packet {}", StlCmd::NameOf(p.m_cmd));
        return false;
    }
    if (!m_currSession) {
        m_log.Add(NyLogV2::TagWarning, L"Unexpected packet without curr session. Packet ignored. Rx: {} State: {}",
                  Wide(p.ToString()), StateName());
        return false;
    }
    if (p.m_sessionId != m_currSession->m_sessionId) {
        m_log.Add(m_tagFsmErr, "Unexpected session id {}", p.m_sessionId);
        if (!IsClientMode() && p.m_cmd == StlCmd::cmdConnect)
            RunEvent(EvErr(DiscCause::dcWrongHeader));
        return false;
    }
    if (p.m_srcId != m_currSession->m_dstId) {
        m_log.Add(m_tagFsmErr, "Unexpected source id {}", p.m_srcId);
        RunEvent(EvErr(DiscCause::dcWrongHeader));
        return false;
    }
    if (p.m_packetNum != m_currSession->m_rxNum) {
        m_log.Add(m_tagFsmErr, "Wrong packet num {}", p.m_packetNum);
        RunEvent(EvErr(DiscCause::dcWrongHeader));
        return false;
    }
    return true;
}

bool StlConnectionImpl::SrvPrcInitialPacket(const StlPacket& p)
{
    if (p.m_srcId == 0) {
        RunEvent(EvErr(DiscCause::dcWrongHeader));
        return false;
    }
    ESS_ASSERT(m_currSession);
    m_log.Add(m_tagFsmEv, "Setup session: {} with dst {}", p.m_sessionId, p.m_srcId);
    m_currSession->m_sessionId = p.m_sessionId;
    m_currSession->m_dstId = p.m_srcId;
    m_currSession->m_rxNum = p.m_packetNum;
    return true;
}

bool StlConnectionImpl::CliPrcInitialPacket(const StlPacket& p)
{
    if (p.m_packetNum != 0 || p.m_sessionId == 0 || p.m_srcId == 0) {
        RunEvent(EvErr(DiscCause::dcWrongHeader));
        return false;
    }
    ESS_ASSERT(m_currSession);
    m_log.Add(m_tagFsmEv, "Setup session: {} with dst {}", p.m_sessionId, p.m_srcId);
    m_currSession->m_sessionId = p.m_sessionId;
    m_currSession->m_dstId = p.m_srcId;
    return true;
}

void StlConnectionImpl::NewSession()
{
    ++m_stat.m_sessions;
    m_currSession = std::make_unique<Session>();
}

void StlConnectionImpl::CloseSession(DiscCause cause)
{
    m_log.Add(NyLogV2::TagInfo, "Close session: {}", cause.ToString());
    m_sessionEnv->m_pingTimer.Stop();
    for (auto& [rsp, timer] : m_sessionEnv->m_rspTimers)
        timer->Stop();
    m_sessionEnv->m_unansweredPings.clear();
    m_sessionEnv->m_serializer.Reset();
    m_currSession.reset();
    ++m_closedSessions;
    m_user.OnSessionDisconnected(cause, m_srcId);
}

void StlConnectionImpl::PostConnectedNotice()
{
    const std::uint64_t closed = m_closedSessions;
    PostLambda([this, closed] {
        // The session may have ended before this message ran; its user then already heard of the end.
        if (closed != m_closedSessions)
            return;
        m_log.Add(NyLogV2::TagInfo, "Session Connected");
        m_user.OnSessionConnected(m_srcId);
    });
}

}  // namespace SessTranspLayer
