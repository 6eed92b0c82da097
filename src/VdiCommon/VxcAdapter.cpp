/*
 * Turns a session connection running over a packet carrier into a control transport, with all work
 * on one message thread. An outgoing block goes from Send to the session connection, then through
 * Carrier::Send and SendBlock to the low-level transport, and its result returns through
 * OnSendPacketRes. An incoming packet goes from OnDataRecv to the session's owner interface
 * m_owner, whose payloads come back through OnSessionData to m_events. The carrier's condition
 * lives in m_carrierUp and m_carrierFailed and the session's in m_state. m_owner is set only
 * through Carrier::SetUser, which the connection built on m_carrier uses. When the channel opens,
 * the connection must exist before the owner is told OnConnected.
 */
#include "VdiCommon/VxcAdapter.h"

#include <vector>

#include <fmt/format.h>

#include "ESS/Assert.h"
#include "NyLogV2/Log.h"
#include "SessTranspLayer/StlConnection.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

namespace VdiCommon {

namespace {

using VoxmereControl::TranspState;
using VoxmereControl::TranspStateChange;
using Stat = Utils::StatisticElement<int, std::int64_t, unsigned int>;

constexpr int kRespTimeoutMs = 8000;
constexpr int kPingPeriodMs = 12000;
// Byte count handed to ByteArray::ToString for every packet dump in the log.
constexpr std::uint32_t kDumpBytes = 16;

std::wstring Wide(const std::string& s) { return Utils::Utf8ToUnicode(s); }

// Example: one 32-byte send gives "count 1, total 32bytes, avg 32bytes"; a side with no traffic
// gives "N/A".
std::string StatText(const Stat& s)
{
    if (s.Empty())
        return "N/A";
    const auto text = [](std::int64_t v) {
        return Utils::BytesToText(static_cast<std::uint64_t>(v), 1024, 1, "%1%2").toStdString();
    };
    return fmt::format("count {}, total {}bytes, avg {}bytes", s.Count(), text(s.Sum()), text(s.Average()));
}

// The adapter is the session's owner (IStl2Owner) and the low-level transport's event sink, while
// the nested Carrier is the face through which the session connection reaches the transport.
class VxcAdapter final : public iCore::MsgObject,
                         public VoxmereControl::IVxcTransp,
                         public SessTranspLayer::IStl2Owner,
                         public ILowLevelTransportEvents {
public:
    explicit VxcAdapter(const VxcAdapterEnv& env)
        : iCore::MsgObject(env.m_thread, iCore::MsgObject::OwnedByCreator),
          m_log(env.m_log, "VxcAdapter"),
          m_serverFlag(env.m_serverFlag),
          m_events(env.m_events),
          m_retryTimer(env.m_thread)
    {
        ESS_ASSERT(env.m_createFn);
        m_ll = env.m_createFn(LlEnvToCreate{env.m_thread, env.m_log, *this});
        // A factory that returns nothing leaves m_ll null and the state FatalError; m_events hears
        // of it before CreateVxcAdapter returns.
        if (!m_ll) {
            m_log.Add(NyLogV2::TagInfo, "Cannot create low level transport");
            SetState(TranspState::FatalError);
            return;
        }
        m_log.Add(NyLogV2::TagInfo, "Starting low level transport");
        m_ll->Start();
    }

    // The connection goes before the low-level transport because it reaches that transport through
    // m_carrier.
    ~VxcAdapter() override
    {
        m_retryTimer.Stop();
        m_connection.reset();
        m_ll.reset();
    }

    // IVxcTransp
    void Send(const Utils::ByteArray& data) override
    {
        // Blocks are dropped with a warning, not queued, until a connection exists and is
        // connected.
        if (!m_connection) {
            m_log.Add(NyLogV2::TagWarning, "Try to SendData to a IVxcTransp that is not created");
            return;
        }
        if (!m_connection->IsConnected()) {
            m_log.Add(NyLogV2::TagWarning, "Try to SendData to a IVxcTransp that in not connected state");
            return;
        }
        m_connection->SendData(data);
    }

    TranspStateChange GetState() const override
    {
        TranspStateChange st;
        st.m_state = m_state;
        st.m_reason = m_stateText;
        // Without a connection m_reason2 stays empty.
        if (m_connection) {
            const SessTranspLayer::StlStatistics s = m_connection->GetStatistics();
            st.m_reason2 = Wide(fmt::format("max packet {} bytes; sessions {}; send {}; recv {}", m_maxPacketSize,
                                            s.m_sessions, StatText(s.m_send), StatText(s.m_recv)));
        }
        return st;
    }

    void Disconnect(bool restart) override
    {
        if (!m_connection) {
            m_log.Add(NyLogV2::TagWarning, "Try to Disconnect when there is no stlConnection");
            return;
        }
        m_log.Add(NyLogV2::TagInfo, "Disconnect by command");
        // Stored first so OnSessionDisconnected, raised by this end's disconnect, knows whether to
        // start a new session.
        m_reconnect = restart;
        m_connection->Disconnect();
    }

    void Abandon() override { Disconnect(false); }

    // Each session payload is handed on as it arrives.
    std::vector<Utils::ByteArray> TakeReceived() override { return {}; }

    // IStl2Owner
    void OnSessionConnected(std::uint64_t id) override
    {
        m_log.Add(NyLogV2::TagInfo, "Connected: {0:#x}", id);
        SetState(TranspState::Connected);
    }

    void OnSessionData(const Utils::ByteArray& payload, std::uint64_t id) override
    {
        m_log.Add(NyLogV2::TagInfo, "ReceiveData, size: {}, id: {:#x}", payload.Size(), id);
        m_events.OnRecvData(payload);
    }

    void OnSessionDisconnected(SessTranspLayer::DiscCause cause, std::uint64_t id) override
    {
        m_log.Add(NyLogV2::TagInfo, "Disconnected: {0:#x}, cause: {1}", id, cause.ToString());
        SetState(TranspState::Disconnected);
        // The flag is consumed, so one Disconnect(true) gives at most one reconnect.
        if (m_reconnect) {
            m_reconnect = false;
            m_log.Add(NyLogV2::TagInfo, "Trying to reconnect");
            // Posted, so Connect runs after this notification has returned; the lambda checks
            // m_connection again when it runs.
            PostLambda([this] {
                if (m_connection)
                    m_connection->Connect();
            });
        }
    }

    // The session's carrier.
    bool IsCarrierConnected() const { return m_carrierUp && !m_carrierFailed; }

    bool IsStlTransport2OwnerSet() const { return m_owner != nullptr; }

    // One user at a time: only SetupStlConnection clears m_owner, so a second SetUser on a live
    // connection fails the assertion.
    void SetUser(SessTranspLayer::IStlTransport2Owner& user)
    {
        ESS_ASSERT(!IsStlTransport2OwnerSet());
        m_owner = &user;
    }

    void SendBlock(const Utils::ByteArray& data)
    {
        ESS_ASSERT(!data.IsNull());
        ESS_ASSERT_TEXT(data.Size() != 0, "!data.IsEmpty()");
        // The connection must split blocks to the packet size reported when the channel opened.
        ESS_ASSERT(data.Size() <= m_maxPacketSize);
        if (m_log.Active(m_packetTag.GetLevel()))
            m_log.Add(m_packetTag, "Packet to send [{}] {{ {} }}", data.Size(), data.ToString(kDumpBytes));
        // The rebuilt array is captured by the completion callback so OnSendPacketRes can dump the
        // bytes that were sent.
        const Utils::ByteArray copy(data.Data(), data.Size(), m_maxPacketSize);
        m_ll->SendPacket(copy, [this, copy](const SendDataRes& res) { OnSendPacketRes(res, copy); });
    }

    // ILowLevelTransportEvents
    void OnConnectionChanged(bool connected, std::uint32_t maxPacketSize) override
    {
        m_log.Add(NyLogV2::TagInfo, "LL transport event {}, maxPackSz: {}", connected ? "EvTrConn" : "EvTrDisc",
                  maxPacketSize);
        // m_carrierUp starts false, so a first report of "closed" is also treated as a duplicate.
        if (connected == m_carrierUp) {
            m_log.Add(NyLogV2::TagWarning, "Double LL transport event!");
            return;
        }
        m_carrierUp = connected;
        if (connected) {
            // A new opening of the channel is a fresh carrier.
            m_carrierFailed = false;
            // With an unchanged size the existing connection and its owner are kept, so the
            // OnConnected below restarts a session on that connection.
            SetupStlConnection(maxPacketSize);
        } else {
            // A pending retry after a refused write is dropped once the channel closes.
            m_retryTimer.Stop();
        }
        if (m_owner == nullptr) {
            m_log.Add(NyLogV2::TagError, "IStlTransportOwner not set. Low level transport event is lost");
            return;
        }
        if (connected) {
            m_owner->OnConnected();
        } else {
            m_owner->OnTranspError(L"VxcLowLevelTransportEvents disc");
            // Set after the owner is told, and cleared again only by a reopening or by
            // RetryCarrier.
            m_carrierFailed = true;
        }
    }

    void OnDataRecv(const Utils::ByteArray& packet) override
    {
        // Empty packets never reach the session.
        if (packet.IsNull() || packet.Size() == 0) {
            m_log.Add(NyLogV2::TagWarning, "OnDataRecv ignored, data is empty");
            return;
        }
        if (m_log.Active(m_packetTag.GetLevel()))
            m_log.Add(m_packetTag, "Packet received [{}] {{ {} }}", packet.Size(), packet.ToString(kDumpBytes));
        if (m_owner == nullptr) {
            m_log.Add(NyLogV2::TagWarning, "OnDataRecv ignored, m_pIStlTransp2Owner = 0");
            return;
        }
        m_owner->OnDataRecv(packet);
    }

    SessTranspLayer::IStlTransport& CarrierForTest() { return m_carrier; }

private:
    // The carrier face of the adapter; IStlTransport::Send and IVxcTransp::Send share a signature.
    class Carrier final : public SessTranspLayer::IStlTransport {
    public:
        explicit Carrier(VxcAdapter& owner) : m_owner(owner) {}
        bool IsConnected() override { return m_owner.IsCarrierConnected(); }
        void SetUser(SessTranspLayer::IStlTransport2Owner& user) override { m_owner.SetUser(user); }
        void Send(const Utils::ByteArray& block) override { m_owner.SendBlock(block); }

    private:
        VxcAdapter& m_owner;
    };

    void SetState(TranspState state)
    {
        // Unchanged states are not reported, so m_events hears exactly one OnStateChanged per real
        // change.
        if (state == m_state)
            return;
        m_log.Add(NyLogV2::TagInfo, "State changed from: {}, to: {}", m_state.ToString(), state.ToString());
        m_state = state;
        m_stateText = state.ToWString();
        m_events.OnStateChanged();
    }

    void SetupStlConnection(std::uint32_t maxPackSize)
    {
        ESS_ASSERT(maxPackSize > 0);
        if (maxPackSize == m_maxPacketSize) {
            m_log.Add(NyLogV2::TagInfo, "SetupStlConnection ignored because packet size is not changed");
            return;
        }
        m_log.Add(NyLogV2::TagInfo, "Init StlConnection on {}, maxPacketSize: {}, respTimeout: {}",
                  m_serverFlag ? "Server" : "Client", maxPackSize, kRespTimeoutMs);
        // Cleared so the new connection can register as the carrier's user without tripping
        // SetUser's assertion.
        m_owner = nullptr;
        SessTranspLayer::StlConfig cfg;
        cfg.m_mode = m_serverFlag ? 0 : 1;
        cfg.m_maxPacketSize = maxPackSize;
        cfg.m_respTimeoutMs = kRespTimeoutMs;
        cfg.m_pingPeriodMs = kPingPeriodMs;
        // The block size must be known before the new connection asks for its carrier.
        m_maxPacketSize = maxPackSize;
        auto fresh = std::make_unique<SessTranspLayer::StlConnection>(cfg, m_log, *this, m_carrier);
        // Any previous connection is destroyed here, after its successor has been built.
        m_connection = std::move(fresh);
    }

    void OnSendPacketRes(const SendDataRes& res, const Utils::ByteArray& block)
    {
        if (m_log.Active(m_packetTag.GetLevel()))
            m_log.Add(m_packetTag, "OnSendPacketRes '{}' packet [{}] {{ {} }}", res.ToString(), block.Size(),
                      block.ToString(kDumpBytes));
        if (res == SendDataRes::Failed) {
            // The retry timer starts only when the carrier goes from working to failed while the
            // channel is open, so further refused writes during the wait do not restart it.
            const bool wasFailed = m_carrierFailed;
            if (m_owner != nullptr)
                m_owner->OnTranspError(L"Unrecoverable ll-transport error.");
            m_carrierFailed = true;
            if (!wasFailed && m_carrierUp)
                m_retryTimer.Start([this] { RetryCarrier(); }, kCarrierRetryMs, false);
        } else if (res == SendDataRes::RemoteNotReady) {
            if (m_log.Active(m_packetTag.GetLevel()))
                m_log.Add(m_packetTag, "Remote side couldn't retrieve the packet");
        }
    }

    // The channel stayed open after a refused write: offer the carrier to the session again.
    void RetryCarrier()
    {
        // A channel cut or reopening in the meantime makes the retry moot.
        if (!m_carrierUp || !m_carrierFailed)
            return;
        m_log.Add(NyLogV2::TagInfo, "LL transport retry after failure");
        m_carrierFailed = false;
        if (m_owner != nullptr)
            m_owner->OnConnected();
    }

    NyLogV2::Log m_log;
    const bool m_serverFlag;
    VoxmereControl::IVxcTranspEvents& m_events;
    TranspState m_state = TranspState::Disconnected;
    std::wstring m_stateText;
    std::unique_ptr<ILowLevelTransport> m_ll;
    std::unique_ptr<SessTranspLayer::StlConnection> m_connection;
    // Zero until the first opening, so the first SetupStlConnection always builds a connection.
    std::uint32_t m_maxPacketSize = 0;
    SessTranspLayer::IStlTransport2Owner* m_owner = nullptr;
    bool m_carrierUp = false;
    bool m_carrierFailed = false;
    // Set only by Disconnect, and read once by OnSessionDisconnected.
    bool m_reconnect = false;
    iCore::MsgTimerEx m_retryTimer;
    NyLogV2::Tag m_packetTag{16, "packet"};
    // Declared last, so the members the carrier forwards to are already built when it is
    // constructed.
    Carrier m_carrier{*this};
};

}  // namespace

std::unique_ptr<VoxmereControl::IVxcTransp> CreateVxcAdapter(const VxcAdapterEnv& env)
{
    // The adapter's message object and timer are bound to env.m_thread, so creation must happen on
    // it.
    env.m_thread.AssertContext();
    return std::make_unique<VxcAdapter>(env);
}

namespace detail {

SessTranspLayer::IStlTransport& CarrierForTest(VoxmereControl::IVxcTransp& adapter)
{
    // The cast holds only for adapters made by CreateVxcAdapter.
    return static_cast<VxcAdapter&>(adapter).CarrierForTest();
}

}  // namespace detail

}  // namespace VdiCommon
