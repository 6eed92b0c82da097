#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "NyLogV2/Log.h"
#include "NyNet/HostAddr.h"
#include "NyNet/ITcpSocketToUser.h"
#include "NyNet/TcpSocket.h"
#include "Utils/ByteArray.h"
#include "VoxmereControl/IVxcTransp.h"
#include "VoxmereControl/TransportArg.h"
#include "VxProtocol/PackReceiver.h"
#include "iCore/MsgObject.h"

namespace VoxmereControl {

// Control packets over one TCP connection. Moves bytes only: received chunks reach the events
// exactly as the socket delivered them. Besides packet bytes it knows one raw command, the 17
// bytes "TcpTranspCmd Disc" sent as a chunk of their own: a side that disconnects while
// connected sends it and keeps its socket; a side that receives it drops its socket and reports
// Disconnected; the first side then sees the close as a socket error (FatalError). It never
// reconnects. Everything runs on the message thread that made it; the socket's events come
// there as messages. Received chunks wait in the transport, which hands on one per message of its
// thread, so a backlog never stands between the thread and its other messages; the disconnect
// command and socket errors act when they arrive, and the chunks still waiting then are not
// handed on (TakeReceived, or dropped with one line). While more received bytes than the receive
// bound wait, the socket stops reading, so a peer that sends faster than the owner handles is
// held back by TCP.
class TranspTcp final : public iCore::MsgObject, public IVxcTransp, public NyNet::ITcpSocketToUser {
public:
    // Two packets of the largest size.
    static constexpr std::uint32_t kReceiveBound = 2 * (26 + VxProtocol::kMaxPayloadSize);

    // Client mode: makes a socket and starts connecting to addr.
    TranspTcp(const NyLogV2::Log& parentLog, const NyNet::HostAddr& addr, IVxcTranspEvents& events);
    // Over a socket that a server accepted; alreadyConnected enters Connected at once.
    TranspTcp(const NyLogV2::Log& parentLog, std::shared_ptr<NyNet::TcpSocket> socket, IVxcTranspEvents& events,
              bool alreadyConnected, std::uint32_t receiveBound = kReceiveBound);
    ~TranspTcp() override;

    // The in-band disconnect command.
    static const Utils::ByteArray& DisconnectCommand();

    // IVxcTransp
    void Send(const Utils::ByteArray& data) override;
    TranspStateChange GetState() const override;
    void Disconnect(bool restart) override;
    void Abandon() override;
    std::vector<Utils::ByteArray> TakeReceived() override;

private:
    // NyNet::ITcpSocketToUser
    void OnConnected(const NyNet::SocketIdBase* id) override;
    void OnAllDataSent(const NyNet::SocketIdBase* id) override;
    void OnData(boost::shared_ptr<NyNet::SocketData> data) override;
    void OnError(boost::shared_ptr<NyNet::SocketError> error) override;

    void Bind(bool alreadyConnected, std::uint32_t receiveBound);
    void SetConnected(bool writeLog);
    void SetState(TranspState state, const std::wstring& reason);
    void OnDisconnectCommand();
    void HandOnNext();
    void PostHandOn();
    void DropReceived();

    NyLogV2::Log m_log;
    std::shared_ptr<NyNet::TcpSocket> m_socket;
    IVxcTranspEvents& m_events;
    TranspStateChange m_state;
    bool m_abandoned = false;  // closing after the disconnect request: received data is dropped
    std::deque<boost::shared_ptr<NyNet::SocketData>> m_received;  // counted by the receive bound
    bool m_handOnPosted = false;
};

// The controller's address: configured, the raw value of the configuration key "VxcRemoteServer"
// ("host:port") when the configuration has it, else the address of a TcpClientArg, else none. A bad
// key value throws (ESS::Exception "Default IP is empty for <value>" without ':', BadLexicalCast for
// the port).
std::optional<NyNet::HostAddr> RemoteServerAddr(const TransportArg& arg, const std::optional<std::string>& configured);

// A transport in client mode to RemoteServerAddr(arg, configured), or none when there is no
// address. The program reads the key; this library does not know the configuration.
std::unique_ptr<IVxcTransp> CreateTranspTcp(const NyLogV2::Log& parentLog, IVxcTranspEvents& events,
                                             const TransportArg& arg, const std::optional<std::string>& configured);

}  // namespace VoxmereControl
