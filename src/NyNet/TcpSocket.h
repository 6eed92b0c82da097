#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>

#include "NyNet/BlockedCreate.h"
#include "NyNet/TcpSocketBase.h"
#include "NyNet/TcpSocketImpl.h"
#include "NyNet/internal/ReceiveGate.h"
#include "Utils/SafeRef.h"

namespace NyNet {

// A TCP client socket of an object on a message thread. Made, used and destroyed on that thread;
// events reach the user there through ITcpSocketToUser:
//
//     m_socket.reset(new NyNet::TcpSocket(&iCore::CurrentMsgThread(), Utils::SafeRef<ITcpSocketToUser>()));
//     m_socket->ConnectToHost(NyNet::HostAddr("127.0.0.1", port));
//     m_socket->SetObserver(Utils::SafeRef<NyNet::ITcpSocketToUser>(this, this));
//
// Errors (a refused connection, the peer's close) arrive as OnError; the socket is then
// disconnected and may connect again. Construction, Disconnect, the address queries and
// destruction block until the network thread has done the work.
class TcpSocket final : public TcpSocketBase {
public:
    // An unconnected socket; observer may be empty (attach one before events are handled).
    TcpSocket(iCore::MsgThread* thread, const Utils::SafeRef<ITcpSocketToUser>& observer);
    // A connection that a server accepted: connected and reading at once, no OnConnected.
    TcpSocket(iCore::MsgThread* thread, boost::shared_ptr<boost::asio::ip::tcp::socket> accepted);
    ~TcpSocket() override;

    // Replaces the user; the reference must not be empty ("m_pIntf").
    void SetObserver(const Utils::SafeRef<ITcpSocketToUser>& observer);

    // Received bytes count as waiting until the last reference to their SocketData is dropped;
    // while more than bytes wait, the socket reads nothing and TCP holds the peer back. 0 (the
    // default) reads without a bound. Holds for this and later connections.
    void SetReceiveBound(std::uint32_t bytes);
    // The most received bytes that have waited at once on this connection.
    std::uint64_t ReceivedWaitingPeak() const { return m_gate->Peak(); }

private:
    void RecreateImpl() override;
    const ITcpSocket& Impl() const override;
    ITcpSocket& Impl() override;

    std::uint32_t m_receiveBound = 0;
    std::shared_ptr<detail::ReceiveGate> m_gate;
    BlockedCreate<TcpSocketImpl> m_impl;
    Utils::SafeRef<ITcpSocketToUser> m_observer;
};

}  // namespace NyNet
