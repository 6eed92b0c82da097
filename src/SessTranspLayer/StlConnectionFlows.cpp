// The client's and the server's transition tables and their handlers.
#include "SessTranspLayer/StlConnectionEvents.h"
#include "SessTranspLayer/StlConnectionImpl.h"

namespace SessTranspLayer {

namespace {

using Spec = Utils::FsmSpecState;

}  // namespace

void StlConnectionImpl::FillClientTable()
{
    using S = St;
    auto self = [this](void (StlConnectionImpl::*fn)(const EvBase&)) {
        return [this, fn](const EvBase& ev) { (this->*fn)(ev); };
    };
    m_fsm.Add<EvConnectCmd>(S(S::stInitialCli), S(S::stWaitConnected), self(&StlConnectionImpl::StartCliSession));
    m_fsm.Add<EvWaitTranspCmd>(S(S::stInitialCli), S(S::stWaitTranspCli), {});
    m_fsm.Add<EvConnectCmd>(S(S::stWaitTranspCli), S(S::stWaitConnected), self(&StlConnectionImpl::StartCliSession));
    m_fsm.Add<EvConnected>(S(S::stWaitConnected), S(S::stConnected), self(&StlConnectionImpl::StartPing));
    m_fsm.Add<EvPong>(S(S::stConnected), Spec::_SameState_, {});
    m_fsm.Add<EvDiscUserCmd>(S(S::stConnected), S(S::stWaitDisc), self(&StlConnectionImpl::BeginDiscFlow));
    m_fsm.Add<EvDiscPackCmd>(S(S::stConnected), S(S::stInitialCli), self(&StlConnectionImpl::AnswerDisc));
    m_fsm.Add<EvRxData>(S(S::stConnected), Spec::_SameState_, [this](const EvRxData& ev) { DeliverRxData(ev); });
    m_fsm.Add<EvDisconected>(S(S::stWaitDisc), S(S::stInitialCli), self(&StlConnectionImpl::FinishDisc));
    m_fsm.Add<EvErr>(Spec::_AnyState_, Spec::_DynamicState_,
                     [this](const EvErr& ev) { CliRestartOrRetrySession(ev); });
}

void StlConnectionImpl::FillServerTable()
{
    using S = St;
    auto self = [this](void (StlConnectionImpl::*fn)(const EvBase&)) {
        return [this, fn](const EvBase& ev) { (this->*fn)(ev); };
    };
    m_fsm.Add<EvConnectPackCmd>(S(S::stInitialSrv), S(S::stConnected), self(&StlConnectionImpl::SrvAcceptSession));
    m_fsm.Add<EvDiscPackCmd>(S(S::stConnected), S(S::stInitialSrv), self(&StlConnectionImpl::AnswerDisc));
    m_fsm.Add<EvDiscUserCmd>(S(S::stConnected), S(S::stWaitDisc), self(&StlConnectionImpl::BeginDiscFlow));
    m_fsm.Add<EvPing>(S(S::stConnected), Spec::_SameState_, self(&StlConnectionImpl::SrvAnswerPing));
    m_fsm.Add<EvRxData>(S(S::stConnected), Spec::_SameState_, [this](const EvRxData& ev) { DeliverRxData(ev); });
    m_fsm.Add<EvDisconected>(S(S::stWaitDisc), S(S::stInitialSrv), self(&StlConnectionImpl::FinishDisc));
    m_fsm.Add<EvErr>(Spec::_AnyState_, S(S::stInitialSrv), [this](const EvErr& ev) { SrvCloseOnError(ev); });
}

void StlConnectionImpl::StartCliSession(const EvBase&)
{
    ESS_ASSERT(!m_currSession);
    NewSession();
    m_currSession->m_sessionId = GenerateSessionId();
    m_log.Add(NyLogV2::TagInfo, "Start new session with id={}", m_currSession->m_sessionId);
    SendCmd(StlCmd::cmdConnect);
}

void StlConnectionImpl::StartPing(const EvBase&)
{
    m_log.Add(m_tagFsmEv, "Start ping {}ms", m_cfg.m_pingPeriodMs);
    m_sessionEnv->m_pingTimer.Start([this] { SendCmd(StlCmd::cmdPing); }, m_cfg.m_pingPeriodMs, true);
    PostConnectedNotice();
}

void StlConnectionImpl::SrvAcceptSession(const EvBase&)
{
    SendCmd(StlCmd::cmdConnected);
    ArmRxPing();
    PostConnectedNotice();
}

void StlConnectionImpl::SrvAnswerPing(const EvBase&)
{
    SendCmd(StlCmd::cmdPong);
    ArmRxPing();
}

void StlConnectionImpl::ArmRxPing()
{
    m_sessionEnv->m_pingTimer.Start(
        [this] {
            m_log.Add(m_tagFsmWarning, "RxPing timeout");
            RunEvent(EvErr(DiscCause::dcRspTimeout));
        },
        m_cfg.m_pingPeriodMs + m_cfg.m_respTimeoutMs, false);
}

void StlConnectionImpl::BeginDiscFlow(const EvBase&)
{
    m_log.Add(m_tagFsmEv, "Begin Disc flow");
    SendCmd(StlCmd::cmdDisc);
}

void StlConnectionImpl::AnswerDisc(const EvBase&)
{
    SendCmd(StlCmd::cmdDisconnected);
    CloseSession(DiscCause::dcDiscRemote);
}

void StlConnectionImpl::FinishDisc(const EvBase&)
{
    if (m_fsm.GetState() == St(St::stWaitDisc))
        CloseSession(DiscCause::dcDiscByUser);
}

void StlConnectionImpl::DeliverRxData(const EvRxData& ev) { m_user.OnSessionData(ev.m_data, m_srcId); }

void StlConnectionImpl::SrvCloseOnError(const EvErr& ev) { CloseSession(ev.m_cause); }

void StlConnectionImpl::CliRestartOrRetrySession(const EvErr& ev)
{
    ESS_ASSERT(IsClientMode());
    if (ev.m_cause == DiscCause::dcTranspErr)
        PostEvent(EvWaitTranspCmd());
    else
        PostEvent(EvConnectCmd());
    if (ev.m_cause == DiscCause::dcRspTimeout && m_fsm.GetState() == St(St::stWaitConnected)) {
        m_log.Add(m_tagFsmEv, "Connection timeout. Try connect again.");
        SendCmd(StlCmd::cmdConnect);
        return;
    }
    m_log.Add(m_tagFsmEv, "Restart new session. Try connect again.");
    CloseSession(ev.m_cause);
    m_fsm.SetState(St(St::stInitialCli));
}

}  // namespace SessTranspLayer
