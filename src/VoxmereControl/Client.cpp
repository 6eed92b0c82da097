#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "VoxmereControl/CommandLists.h"
#include "VoxmereControl/IVxcClient.h"
#include "VoxmereControl/IVxcTransp.h"
#include "VoxmereControl/TranspTcp.h"
#include "VoxmereControl/VxcCmd.h"
#include "VxProtocol/BadIncomingPacket.h"
#include "VxProtocol/VxProto.h"
#include "iCore/MsgObject.h"

namespace VoxmereControl {

namespace {

using Proto = VxProtocol::VxProto<1, RequestList, RespList>;
using PacketPtr = std::shared_ptr<const VxProtocol::Packet>;

// The engine's control client: makes the transport, keeps a protocol endpoint (responder) while
// the transport is connected and turns each received request into one call on the events.
// Never answers a request; everything it sends carries the context ids 0 and 0. One thread.
class Client final : public iCore::MsgObject, public IVxcClient, public IVxcTranspEvents {
public:
    Client(const NyLogV2::Log& parentLog, IVxcClientEvents& events, const TransportArg& arg,
           const std::optional<std::string>& configuredServer)
        : MsgObject(OwnedByCreator), m_log(parentLog, "Client"), m_events(events)
    {
        AddHandler<StreamStartData>(&IVxcClientEvents::OnStartStream);
        AddHandler<StreamStopData>(&IVxcClientEvents::OnStopStream);
        AddHandler<GlobalState>(&IVxcClientEvents::OnGlobalStateChanged);
        AddHandler<DtmfData>(&IVxcClientEvents::OnSendDtmf);
        AddHandler<DtmfPlayer>(&IVxcClientEvents::OnCreateDtmfPlayer);
        AddHandler<DtmfDetector>(&IVxcClientEvents::OnSetDtmfDetector);
        AddHandler<SetAudioDeviceRequest>(&IVxcClientEvents::OnSetAudioDevice);
        AddHandler<VoxmereControl::SetSpkDigitalLevel>(&IVxcClientEvents::SetSpkDigitalLevel);
        AddHandler<VoxmereControl::SetMicDigitalLevel>(&IVxcClientEvents::SetMicDigitalLevel);
        AddHandler<DevVolume>(&IVxcClientEvents::OnSetDevVolume);
        AddHandler<MicLevelTrackingEnable>(&IVxcClientEvents::EnableMicTracking);
        AddHandler<AgcCtrl>(&IVxcClientEvents::SetAgcEnable);
        AddHandler<TestAudioDev>(&IVxcClientEvents::OnPlayFile);
        AddHandler<SpkMp3Binary>(&IVxcClientEvents::OnSpkMp3);

        m_transp = CreateTranspTcp(m_log, *this, arg, configuredServer);
        if (!m_transp) {
            m_log.Add(NyLogV2::TagWarning, "Transport is null");
            // Never from the constructor: the engine is still being built.
            PostLambda([this] {
                CheckContext();
                m_events.OnStateChanged();
            });
        }
    }

    ~Client() override
    {
        DropReceived();
        m_handlers.clear();
        m_proto.reset();
        m_transp.reset();
    }

    // IVxcClient
    TranspStateChange GetState() const override
    {
        CheckContext();
        if (!m_transp)
            return TranspStateChange{TranspState::FatalError, L"Transport is null", L""};
        return m_transp->GetState();
    }

    void Disconnect() override
    {
        CheckContext();
        if (m_transp)
            m_transp->Disconnect(/*restart=*/false);
    }

    void SendError(const Error& msg) override { DoSend(L"SendError", msg); }
    void SendClientInfo(const ClientInfo& msg) override { DoSend(L"SendClientInfo", msg); }
    void SendEvent(const ClientEvent& msg) override { DoSend(L"SendEvent", msg); }
    void SendAudioDeviceListUpdate(const AudioDeviceListUpdate& msg) override
    {
        DoSend(L"SendAudioDeviceListUpdate", msg);
    }
    void SendPlatformDevLevelChaned(const DevVolume& msg) override { DoSend(L"SendPlatformDevLevelChaned", msg); }
    void SendMicTracking(std::int32_t level) override
    {
        MicLevelTracking msg;
        msg.m_level = level;
        DoSend(L"SendMicTracking", msg);
    }

    // IVxcTranspEvents
    void OnStateChanged() override
    {
        CheckContext();
        ESS_ASSERT(m_transp);
        const TranspStateChange state = m_transp->GetState();
        m_log.Add(NyLogV2::TagInfo, L"transp state changed: {}", state.ToString());
        if (state.m_state == TranspState::Connected) {
            // A second Connected keeps the endpoint and its partly received bytes.
            if (!m_proto)
                CreateProto();
        } else {
            DropReceived();
            m_proto.reset();
        }
        m_events.OnStateChanged();
    }

    void OnRecvData(const Utils::ByteArray& data) override
    {
        CheckContext();
        ESS_ASSERT(m_transp);
        if (!m_proto) {
            m_log.Add(NyLogV2::TagWarning, "ignore data with empty protocol!");
            return;
        }
        try {
            m_proto->PutData(data);
        } catch (const VxProtocol::BadIncomingHeader& e) {
            DropStream(e.Message());
        } catch (const VxProtocol::BadIncomingPacket& e) {
            DropStream(e.Message());
        }
    }

private:
    template <class T>
    void AddHandler(void (IVxcClientEvents::*op)(const T&))
    {
        m_handlers.push_back([this, op](const PacketPtr& packet) {
            const std::shared_ptr<T> msg = packet->As<T>();
            if (!msg)
                return false;
            LogCommand(*packet, *msg);
            (m_events.*op)(*msg);
            return true;
        });
    }

    void CreateProto()
    {
        m_proto = std::make_unique<Proto>(
            /*responder=*/true, m_log,
            [this](const Utils::ByteArray& bytes) {
                ESS_ASSERT(m_transp);
                m_transp->Send(bytes);
            },
            [this](const PacketPtr& packet) { return OnPacket(packet); });
    }

    bool OnPacket(const PacketPtr& packet)
    {
        CheckContext();
        for (const auto& handler : m_handlers) {
            if (handler(packet))
                return true;
        }
        m_log.Add(NyLogV2::TagWarning, ("Unhandled packet: " + packet->ToString(/*dumpData=*/false)).c_str());
        return true;
    }

    void LogCommand(const VxProtocol::Packet& packet, const VxProtocol::Message& msg)
    {
        if (packet.Header().quiet == 0)
            m_log.Add(VxcCmdTag(), L"got cmd {}", msg.ToString());
    }

    // The requests received and not handled when the connection or the client ends: one line
    // counts them.
    void DropReceived()
    {
        if (!m_transp)
            return;
        const std::vector<Utils::ByteArray> chunks = m_transp->TakeReceived();
        if (chunks.empty())
            return;
        std::uint64_t bytes = 0;
        for (const Utils::ByteArray& chunk : chunks)
            bytes += chunk.Size();
        const std::size_t requests = m_proto ? m_proto->DropData(chunks) : 0;
        m_log.Add(NyLogV2::TagWarning, "{} queued requests dropped ({} bytes not handled)", requests, bytes);
    }

    // The stream has no marker to find the next packet after a refused one: the endpoint goes
    // and the controller is asked to drop the connection, which ends in a transport state that
    // makes the engine leave.
    void DropStream(const std::wstring& reason)
    {
        m_log.Add(NyLogV2::TagError, L"Refused data from the controller, disconnecting: {}", reason);
        m_proto.reset();
        m_transp->Abandon();
    }

    template <class T>
    void DoSend(const wchar_t* operation, const T& msg)
    {
        CheckContext();
        if (!m_proto) {
            m_log.Add(NyLogV2::TagError, L"'{}' is ignored due to empty protocol", operation);
            return;
        }
        m_log.Add(VxcCmdTag(), L"DoSend {} Body: {}", operation, msg.ToString());
        m_proto->Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), msg);
    }

    NyLogV2::Log m_log;
    IVxcClientEvents& m_events;
    std::unique_ptr<IVxcTransp> m_transp;
    std::unique_ptr<Proto> m_proto;
    std::vector<std::function<bool(const PacketPtr&)>> m_handlers;
};

}  // namespace

std::unique_ptr<IVxcClient> CreateClient(const NyLogV2::Log& parentLog, IVxcClientEvents& events,
                                         const TransportArg& arg, const std::optional<std::string>& configuredServer)
{
    return std::make_unique<Client>(parentLog, events, arg, configuredServer);
}

}  // namespace VoxmereControl
