#include "VoxmereControl/VxcTcpTransp.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyNet/TcpSocketServer.h"
#include "Platform/WinImpl/TcpSocketOwner.h"
#include "Utils/SafeRefServer.h"
#include "Utils/TextEncodings.h"
#include "VoxmereControl/TranspTcp.h"
#include "iCore/MsgObject.h"
#include "iCore/ThreadContext.h"

namespace VoxmereControl {

namespace {

class TranspServer final : public iCore::MsgObject,
                           public IVxcServerTransp,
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

    std::vector<Utils::ByteArray> TakeReceived() override
    {
        return m_sock ? m_sock->TakeReceived() : std::vector<Utils::ByteArray>{};
    }

    // IVxcServerTransp
    void AcceptOnlyProcess(std::int64_t pid) override
    {
        m_log->Add(NyLogV2::TagInfo, "Connections are taken only from process {}", pid);
        m_enginePid = pid;
    }

private:
    // Whether the connecting socket belongs to a process that may stand in the engine's place:
    // the control traffic carries stream addresses and DTMF digits (PINs among them), and whoever
    // answers speaks in the engine's name. A refusal is logged once, naming the user.
    bool MayTakeConnection(NyNet::TcpSocket& socket)
    {
        const NyNet::HostAddr peer = socket.PeerHostInf();
        const NyNet::HostAddr local = socket.LocalHostInf();
        const std::optional<Platform::TcpSocketOwner> owner = Platform::FindTcpSocketOwner(
            peer.Host(), static_cast<std::uint16_t>(peer.Port()), local.Host(), static_cast<std::uint16_t>(local.Port()));
        if (!owner) {
            m_log->Add(NyLogV2::TagWarning, "Connection from {}:{} refused: its owner is not known", peer.Host(),
                       peer.Port());
            return false;
        }
        const std::uint32_t ownUid = ::geteuid();
        if (owner->m_uid != ownUid) {
            m_log->Add(NyLogV2::TagWarning, "Connection of user id {} refused: only user id {} may connect",
                       owner->m_uid, ownUid);
            return false;
        }
        if (m_enginePid && !Platform::ProcessHoldsSocket(*m_enginePid, owner->m_inode)) {
            m_log->Add(NyLogV2::TagWarning, "Connection of user id {} refused: not made by the engine's process {}",
                       owner->m_uid, *m_enginePid);
            return false;
        }
        return true;
    }

    // NyNet::ITcpServerToUser
    void OnAccepted(std::shared_ptr<NyNet::TcpSocket> socket) override
    {
        // Refused and ignored connections must not use up the accepts a restarted engine needs.
        if (!MayTakeConnection(*socket)) {
            m_server->AcceptOneMore();
            return;
        }
        if (m_sock) {
            m_log->Add(NyLogV2::TagInfo, "new connection is ignored, already have connected socket");
            m_server->AcceptOneMore();
            return;
        }
        m_log->Add(NyLogV2::TagInfo, "incoming connected!");
        ++m_held;
        m_sock = std::make_unique<TranspTcp>(*m_log, socket, static_cast<IVxcTranspEvents&>(*this), true);
    }

    void OnError(NyNet::TcpError error) override { SetFatalError(L"server error " + error.m_message); }

    // IVxcTranspEvents of the held connection
    void OnStateChanged() override
    {
        ESS_ASSERT(m_sock && "m_sock");
        const bool lost = m_sock->GetState().m_state != TranspState::Connected;
        const std::uint64_t held = m_held;
        // The held connection is never destroyed inside its own call.
        PostLambda([this, lost, held] {
            // Only the connection that was lost, and once: its accept goes back to the server, or
            // engines that come and go would use up the accepts for good.
            if (lost && m_sock && m_held == held) {
                m_sock.reset();
                m_server->AcceptOneMore();
            }
            if (lost && m_state.m_state != TranspState::FatalError)
                m_state = TranspStateChange{TranspState::Disconnected, L"", L""};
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
    std::uint64_t m_held = 0;  // counts the connections taken, so a late loss never drops a newer one
    TranspStateChange m_state;
    std::optional<std::int64_t> m_enginePid;
};

}  // namespace

std::unique_ptr<IVxcServerTransp> CreateTcpServerTransp(const NyLogV2::Log& parentLog, int port,
                                                        IVxcTranspEvents* events, NyNet::HostAddr* boundAddr)
{
    ESS_ASSERT(events != nullptr);
    return std::make_unique<TranspServer>(parentLog, port, *events, boundAddr);
}

}  // namespace VoxmereControl
