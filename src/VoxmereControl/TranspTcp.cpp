#include "VoxmereControl/TranspTcp.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgSimple.h"
#include "iCore/MsgThread.h"

namespace VoxmereControl {

namespace {

const Utils::ByteArray g_disconnectCommand(std::string("TcpTranspCmd Disc"));

bool IsDisconnectCommand(const Utils::ByteArray& chunk)
{
    const Utils::ByteArray& cmd = g_disconnectCommand;
    return chunk.Size() == cmd.Size() && std::memcmp(chunk.Data(), cmd.Data(), cmd.Size()) == 0;
}

}  // namespace

const Utils::ByteArray& TranspTcp::DisconnectCommand()
{
    return g_disconnectCommand;
}

TranspTcp::TranspTcp(const NyLogV2::Log& parentLog, const NyNet::HostAddr& addr, IVxcTranspEvents& events)
    : MsgObject(OwnedByCreator),
      m_log(parentLog, "VxcTcpTransp"),
      m_socket(std::make_shared<NyNet::TcpSocket>(&getMsgThread(), Utils::SafeRef<NyNet::ITcpSocketToUser>())),
      m_events(events)
{
    // Events come as messages, so binding after the connect loses none.
    m_socket->ConnectToHost(addr);
    Bind(/*alreadyConnected=*/false, kReceiveBound);
    m_log.Add(NyLogV2::TagInfo, "Socket created");
}

TranspTcp::TranspTcp(const NyLogV2::Log& parentLog, std::shared_ptr<NyNet::TcpSocket> socket,
                     IVxcTranspEvents& events, bool alreadyConnected, std::uint32_t receiveBound)
    : MsgObject(OwnedByCreator), m_log(parentLog, "VxcTcpTransp"), m_socket(std::move(socket)), m_events(events)
{
    Bind(alreadyConnected, receiveBound);
}

TranspTcp::~TranspTcp()
{
    // The socket holds a counted reference to this object.
    m_socket.reset();
}

void TranspTcp::Bind(bool alreadyConnected, std::uint32_t receiveBound)
{
    CheckContext();
    ESS_ASSERT(m_socket);
    m_socket->SetReceiveBound(receiveBound);
    m_state = TranspStateChange{};
    m_socket->SetObserver(Utils::SafeRef<NyNet::ITcpSocketToUser>(this, this));
    if (alreadyConnected)
        SetConnected(/*writeLog=*/false);
    m_log.Add(NyLogV2::TagInfo, "Socket binded");
}

void TranspTcp::Send(const Utils::ByteArray& data)
{
    CheckContext();
    if (m_state.m_state != TranspState::Connected) {
        m_log.Add(NyLogV2::TagWarning, "send data ignored due to state!");
        return;
    }
    m_socket->SendData(data);
}

TranspStateChange TranspTcp::GetState() const
{
    CheckContext();
    return m_state;
}

void TranspTcp::Disconnect(bool restart)
{
    CheckContext();
    if (!m_socket)
        return;
    if (restart)
        m_log.Add(NyLogV2::TagWarning, "Restart isn`t supported");
    if (m_socket->IsConnected()) {
        m_log.Add(NyLogV2::TagInfo, "Send TcpTranspCmd disconnect {}", g_disconnectCommand.Size() == 0);
        m_socket->SendData(g_disconnectCommand);
        return;
    }
    m_socket.reset();
    SetState(TranspState::Disconnected, L"Disconnected by user");
}

void TranspTcp::Abandon()
{
    CheckContext();
    if (!m_socket || m_abandoned)
        return;
    if (!m_socket->IsConnected()) {
        Disconnect(/*restart=*/false);
        return;
    }
    m_log.Add(NyLogV2::TagInfo, "Send TcpTranspCmd disconnect and close");
    m_abandoned = true;
    m_received.clear();
    m_socket->SendData(g_disconnectCommand);
}

void TranspTcp::OnConnected(const NyNet::SocketIdBase* /*id*/)
{
    CheckContext();
    SetConnected(/*writeLog=*/true);
}

void TranspTcp::OnAllDataSent(const NyNet::SocketIdBase* /*id*/)
{
    CheckContext();
    if (!m_abandoned)
        return;
    // Not inside the socket's own callback: the socket goes with it.
    PostLambda([this] {
        CheckContext();
        if (!m_socket)
            return;
        m_socket.reset();
        SetState(TranspState::Disconnected, L"Disconnected after refused data");
        m_events.OnStateChanged();
    });
}

void TranspTcp::OnData(boost::shared_ptr<NyNet::SocketData> data)
{
    CheckContext();
    if (m_abandoned)
        return;
    // Acted on when it arrives, not behind the chunks still waiting; never inside the socket's
    // callback, as the socket goes with it.
    if (IsDisconnectCommand(data->m_data)) {
        Post(std::make_unique<iCore::MsgSimple<TranspTcp>>(this, &TranspTcp::OnDisconnectCommand));
        return;
    }
    m_received.push_back(std::move(data));
    PostHandOn();
}

void TranspTcp::OnError(boost::shared_ptr<NyNet::SocketError> error)
{
    CheckContext();
    if (m_abandoned)
        return;
    const std::wstring reason = L"sock error: " + error->m_message;
    m_log.Add(NyLogV2::TagInfo, reason.c_str());
    SetState(TranspState::FatalError, reason);
    m_events.OnStateChanged();
}

std::vector<Utils::ByteArray> TranspTcp::TakeReceived()
{
    CheckContext();
    std::vector<Utils::ByteArray> chunks;
    chunks.reserve(m_received.size());
    for (const boost::shared_ptr<NyNet::SocketData>& data : m_received)
        chunks.push_back(data->m_data);
    m_received.clear();
    return chunks;
}

void TranspTcp::SetConnected(bool writeLog)
{
    if (writeLog)
        m_log.Add(NyLogV2::TagInfo, "connected");
    SetState(TranspState::Connected, L"");
    // Send works already; the sink hears of it with the next message.
    PostLambda([this] {
        CheckContext();
        m_events.OnStateChanged();
    });
}

void TranspTcp::SetState(TranspState state, const std::wstring& reason)
{
    m_state = TranspStateChange{state, reason, L""};
}

void TranspTcp::OnDisconnectCommand()
{
    CheckContext();
    if (m_abandoned || !m_socket)
        return;
    m_log.Add(NyLogV2::TagInfo, "On TcpTranspCmd disconnect. Reset socket..");
    SetState(TranspState::Disconnected, L"Disconnected by TcpTranspCmd from remote side");
    m_socket.reset();
    m_events.OnStateChanged();
}

void TranspTcp::PostHandOn()
{
    if (m_handOnPosted || m_received.empty())
        return;
    m_handOnPosted = true;
    Post(std::make_unique<iCore::MsgSimple<TranspTcp>>(this, &TranspTcp::HandOnNext));
}

// One chunk per message: whatever else the thread has to do waits for one chunk at most.
void TranspTcp::HandOnNext()
{
    CheckContext();
    m_handOnPosted = false;
    if (m_abandoned)
        m_received.clear();
    if (m_received.empty())
        return;
    if (m_state.m_state != TranspState::Connected) {
        DropReceived();
        return;
    }
    const boost::shared_ptr<NyNet::SocketData> data = std::move(m_received.front());
    m_received.pop_front();
    PostHandOn();
    m_events.OnRecvData(data->m_data);
}

// Chunks that nobody took when the connection ended (the events may take them when told).
void TranspTcp::DropReceived()
{
    if (m_received.empty())
        return;
    std::uint64_t bytes = 0;
    for (const boost::shared_ptr<NyNet::SocketData>& data : m_received)
        bytes += data->m_data.Size();
    m_log.Add(NyLogV2::TagWarning, "ReceiveData after disconnect: {} chunks, {} bytes dropped", m_received.size(), bytes);
    m_received.clear();
}

}  // namespace VoxmereControl
