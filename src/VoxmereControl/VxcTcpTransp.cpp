#include "VoxmereControl/VxcTcpTransp.h"

#include "NyLogV2/Log.h"
#include "NyNet/TcpSocketServer.h"
#include "Utils/SafeRefServer.h"
#include "Utils/TextEncodings.h"
#include "VoxmereControl/TranspTcp.h"
#include "iCore/MsgObject.h"
#include "iCore/ThreadContext.h"

namespace VoxmereControl {

namespace {

class TranspServer final : public iCore::MsgObject,
                           public IVxcTransp,
                           public NyNet::ITcpServerToUser,
                           public IVxcTranspEvents,
                           public virtual Utils::SafeRefServer {
public:
    TranspServer(const NyLogV2::Log& parentLog, int port, IVxcTranspEvents& events, NyNet::HostAddr* boundAddr)
        : iCore::MsgObject(iCore::MsgObject::OwnedByCreator),
          m_log(std::make_shared<NyLogV2::Log>(parentLog, "VxcSrvTcpTransp")),
          m_events(events)
    {
        m_state.m_state = TranspState::Disconnected;
        m_server = std::make_unique<NyNet::TcpSocketServer>(
            getMsgThread(), Utils::SafeRef<NyNet::ITcpServerToUser>(this, this));
        if (!m_server->Listen(NyNet::HostAddr(NyNet::HostAddr::shLocalhost, port))) {
            SetFatalError(L"Can't listen");
            return;
        }
        if (boundAddr != nullptr)
            *boundAddr = m_server->LocalHostInf();
    }

    ~TranspServer() override
    {
        m_sock.reset();
        m_server.reset();
    }

    // IVxcTransp
    void Send(const Utils::ByteArray& data) override
    {
        if (!m_sock) {
            m_log->Add(NyLogV2::TagWarning, "send data is ignored because socket is null");
            return;
        }
        m_sock->Send(data);
    }

    TranspStateChange GetState() const override { return m_sock ? m_sock->GetState() : m_state; }

    void Disconnect(bool restart) override
    {
        if (m_sock)
            m_sock->Disconnect(restart);
    }

    void Abandon() override
    {
        if (m_sock)
            m_sock->Abandon();
    }

private:
    // NyNet::ITcpServerToUser
    void OnAccepted(std::shared_ptr<NyNet::TcpSocket> socket) override
    {
        if (m_sock) {
            m_log->Add(NyLogV2::TagInfo, "new connection is ignored, already have connected socket");
            return;
        }
        m_log->Add(NyLogV2::TagInfo, "incoming connected!");
        m_sock = std::make_unique<TranspTcp>(*m_log, socket, static_cast<IVxcTranspEvents&>(*this), true);
    }

    void OnError(NyNet::TcpError error) override { SetFatalError(L"server error " + error.m_message); }

    // IVxcTranspEvents of the held connection
    void OnStateChanged() override
    {
        ESS_ASSERT(m_sock && "m_sock");
        const bool lost = m_sock->GetState().m_state != TranspState::Connected;
        // The held connection is never destroyed inside its own call.
        PostLambda([this, lost] {
            if (lost) {
                m_sock.reset();
                if (m_state.m_state != TranspState::FatalError)
                    m_state = TranspStateChange{TranspState::Disconnected, L"", L""};
            }
            m_events.OnStateChanged();
        });
    }

    void OnRecvData(const Utils::ByteArray& data) override { m_events.OnRecvData(data); }

    void SetFatalError(const std::wstring& text)
    {
        if (m_state.m_state == TranspState::FatalError)
            return;
        m_log->Add(NyLogV2::TagInfo, L"Fatal error: {}", text);
        m_state = TranspStateChange{TranspState::FatalError, text, L""};
        PostLambda([this] { m_events.OnStateChanged(); });
    }

    std::shared_ptr<NyLogV2::Log> m_log;
    IVxcTranspEvents& m_events;
    std::unique_ptr<NyNet::TcpSocketServer> m_server;
    std::unique_ptr<TranspTcp> m_sock;
    TranspStateChange m_state;
};

}  // namespace

std::unique_ptr<IVxcTransp> CreateTcpServerTransp(const NyLogV2::Log& parentLog, int port, IVxcTranspEvents* events,
                                                  NyNet::HostAddr* boundAddr)
{
    ESS_ASSERT(events != nullptr);
    return std::make_unique<TranspServer>(parentLog, port, *events, boundAddr);
}

}  // namespace VoxmereControl
