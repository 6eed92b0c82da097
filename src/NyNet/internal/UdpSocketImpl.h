#pragma once

#include <boost/asio/ip/udp.hpp>

#include "NyNet/AliveCallback.h"
#include "NyNet/NetThread.h"
#include "NyNet/UdpSocket.h"
#include "Utils/ThreadContextChecker.h"

namespace NyNet {

// The network half of a UDP socket: made, used and destroyed on the network thread, except Bind
// and SendData, which the user half calls from its thread.
class UdpSocket::UdpSocketImpl final {
public:
    static constexpr std::uint32_t kReceiveSize = 6144;
    // The platform's "more data" status: the datagram did not fit the buffer.
    static constexpr int kMoreData = 234;

    UdpSocketImpl(IUdpSocketToUser& owner, const SocketIdBase* id);
    ~UdpSocketImpl();

    bool Bind(const HostAddr& host);
    void SendData(const Utils::ByteArray& data, const HostAddr& dest);

private:
    using Alive = Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe>;
    using Endpoint = boost::asio::ip::udp::endpoint;

    bool DoBind(const Endpoint& ep);
    void StartReceive();
    void Receive(Utils::ByteArray buffer, boost::shared_ptr<Endpoint> sender);
    void OnReadable(const boost::system::error_code& ec, Utils::ByteArray buffer, boost::shared_ptr<Endpoint> sender);
    void OnReceived(const boost::system::error_code& ec, std::size_t n, Utils::ByteArray buffer,
                    boost::shared_ptr<Endpoint> sender);
    void DoSend(const Utils::ByteArray& data, const HostAddr& dest);
    void SendTo(const Utils::ByteArray& data, const Endpoint& ep);
    void OnSendResponse(const boost::system::error_code& ec, std::size_t n, const Utils::ByteArray& data);
    void ReportError(const boost::system::error_code& ec);

    IUdpSocketToUser& m_owner;
    const SocketIdBase* m_id;
    Utils::SafeRef<NetThread> m_thread;
    boost::asio::ip::udp::socket m_socket;
    boost::asio::ip::udp::resolver m_resolver;
    Utils::ThreadContextChecker m_context;
    Alive m_alive;
};

// The error category of the more-data status.
const boost::system::error_category& MoreDataCategory();

}  // namespace NyNet
