#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>

#include "NyNet/BlockedCreate.h"
#include "NyNet/TcpSocketBase.h"
#include "NyNet/TcpSocketImpl.h"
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

private:
    void RecreateImpl() override;
    const ITcpSocket& Impl() const override;
    ITcpSocket& Impl() override;

    BlockedCreate<TcpSocketImpl> m_impl;
    Utils::SafeRef<ITcpSocketToUser> m_observer;
};

}  // namespace NyNet
