#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "NyLogV2/Log.h"
#include "NyMeta/EnumRawInfo.h"
#include "NyMeta/SmartEnumT.h"
#include "SessTranspLayer/IStlTransport.h"
#include "SessTranspLayer/StlConfig.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/Fsm.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

namespace SessTranspLayer {

// One verified session at a time with one peer over a lossy, size-limited carrier, as client
// (opens sessions, pings, restarts after errors) or server (accepts sessions, watches pings).
// Packets are numbered per direction and checked against the session; every failure ends the
// session with a cause. Everything runs on the message thread it is built on; nothing is locked.
class StlConnectionImpl : public IStlTransport2Owner, public iCore::MsgObject {
public:
    class St : public NyMeta::SmartEnumT<St> {
    public:
        enum Value {
            stInitialCli = 0,
            stInitialSrv = 1,
            stWaitConnected = 2,
            stConnected = 3,
            stWaitDisc = 4,
            stWaitTranspCli = 5,
        };
        St() = default;
        St(Value v) { SetValueIndex(static_cast<std::uint32_t>(v)); }
        static const NyMeta::EnumRawInfo& Table();
    };

    struct EvBase : Utils::FsmBaseEvent {};
    struct EvConnectCmd;
    struct EvWaitTranspCmd;
    struct EvConnectPackCmd;
    struct EvConnected;
    struct EvDiscUserCmd;
    struct EvDiscPackCmd;
    struct EvDisconected;
    struct EvPing;
    struct EvPong;
    struct EvRxData;
    struct EvErr;

    StlConnectionImpl(const StlConfig& cfg, NyLogV2::Log& parentLog, IStl2Owner& user, IStlTransport& transport);
    ~StlConnectionImpl() override;

    void Connect();
    void Disconnect();
    // Sends a "cmdData" packet while connected; otherwise (or beyond the payload limit) the data
    // is dropped with a warning.
    void SendData(const Utils::ByteArray& data);
    const StlStatistics& GetStatistics() const { return m_stat; }
    bool IsConnected() const;
    const St& GetState() const { return m_fsm.GetState(); }
    std::uint64_t SrcId() const { return m_srcId; }

    // IStlTransport2Owner
    void OnConnected() override;
    void OnDataRecv(const Utils::ByteArray& data) override;
    void OnTranspError(const std::wstring& text) override;

private:
    struct Session {
        std::uint32_t m_sessionId = 0;
        std::uint16_t m_txNum = 0;
        std::uint16_t m_rxNum = 0;
        std::uint64_t m_dstId = 0;
    };

    struct SessionEnv {
        SessionEnv(iCore::MsgThread& thread, int respTimeoutMs);

        int m_respTimeoutMs;
        iCore::MsgTimerEx m_pingTimer;
        // When each ping still without its pong was sent, the oldest first: pongs come in ping order.
        std::deque<std::chrono::steady_clock::time_point> m_unansweredPings;
        std::map<std::int32_t, std::int32_t> m_reqToRsp;
        std::map<std::int32_t, std::unique_ptr<iCore::MsgTimerEx>> m_rspTimers;
        StlPacketSerializer m_serializer;
    };

    using Fsm = Utils::Fsm<EvBase, St>;

    bool IsClientMode() const { return m_cfg.m_mode == 1; }
    std::wstring StateName() const;

    void RunEvent(const EvBase& ev);
    template <class TEv>
    void PostEvent(TEv ev);

    void SendCmd(StlCmd cmd, const Utils::ByteArray& payload = {});
    void StartRspTimer(std::int32_t rsp, int intervalMs);
    void OnPong();
    void SendBytes(const Utils::ByteArray& bytes);
    void ProcessPacket(std::unique_ptr<StlPacket> packet);
    bool CheckRxPacket(const StlPacket& p);
    bool SrvPrcInitialPacket(const StlPacket& p);
    bool CliPrcInitialPacket(const StlPacket& p);
    void NewSession();
    void CloseSession(DiscCause cause);
    void PostConnectedNotice();

    // The two tables and their handlers.
    void FillClientTable();
    void FillServerTable();
    void StartCliSession(const EvBase&);
    void StartPing(const EvBase&);
    void SrvAcceptSession(const EvBase&);
    void SrvAnswerPing(const EvBase&);
    void ArmRxPing();
    void BeginDiscFlow(const EvBase&);
    void AnswerDisc(const EvBase&);
    void FinishDisc(const EvBase&);
    void DeliverRxData(const EvRxData& ev);
    void SrvCloseOnError(const EvErr& ev);
    void CliRestartOrRetrySession(const EvErr& ev);

    StlConfig m_cfg;
    std::uint64_t m_srcId;
    IStl2Owner& m_user;
    IStlTransport& m_transport;
    StlStatistics m_stat;
    NyLogV2::Log m_log;
    NyLogV2::Tag m_tagPacket;
    NyLogV2::Tag m_tagState;
    NyLogV2::Tag m_tagFsmEv;
    NyLogV2::Tag m_tagFsmWarning;
    NyLogV2::Tag m_tagFsmErr;
    Fsm m_fsm;
    std::unique_ptr<Session> m_currSession;
    std::unique_ptr<SessionEnv> m_sessionEnv;
    // Counts sessions ended, so that a connected notice posted for an ended session is dropped.
    std::uint64_t m_closedSessions = 0;
};

// Process-wide id generators (one lock around both): a session id and a source id, never 0.
std::uint32_t GenerateSessionId();
std::uint64_t GenerateConnectionId();

}  // namespace SessTranspLayer
