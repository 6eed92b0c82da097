#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>

#include "NyNet/AliveCallback.h"
#include "NyNet/ITcpSocket.h"
#include "NyNet/ITcpSocketToUser.h"
#include "NyNet/NetThread.h"
#include "NyNet/internal/ReceiveGate.h"
#include "Utils/Atomic.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadContextChecker.h"

namespace NyNet {

// The network half of a TCP socket: made, used and destroyed on the network thread. It resolves,
// connects, reads and writes there and reports every event to the user half (its user) on the
// network thread. One connection per object: after an error it stays unready until replaced.
// ConnectToHost, SendData, LocalHostInf and PeerHostInf are called from the user's thread.
// Received bytes count in gate until the last holder of their SocketData drops it; while the gate
// is closed no read is pending.
class TcpSocketImpl final : public ITcpSocket {
public:
    using Alive = Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe>;

    TcpSocketImpl(const SocketIdBase* id, ITcpSocketToUser& user, std::shared_ptr<detail::ReceiveGate> gate);
    // Takes over an accepted connection: ready at once and reading, without OnConnected.
    TcpSocketImpl(const SocketIdBase* id, ITcpSocketToUser& user, std::shared_ptr<detail::ReceiveGate> gate,
                  boost::shared_ptr<boost::asio::ip::tcp::socket> accepted);
    ~TcpSocketImpl() override;

    void ConnectToHost(const HostAddr& addr) override;
    // Dropped without a report while the connection is not up.
    void SendData(const Utils::ByteArray& data) override;
    // The socket's ends; the empty address when the socket cannot report them. Blocking.
    HostAddr LocalHostInf() const override;
    HostAddr PeerHostInf() const override;
    // The user half answers these itself.
    bool IsConnected() const override;
    const SocketIdBase* Id() const override;
    void Disconnect() override;

    static constexpr std::uint32_t kReadSize = 4096;

private:
    using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

    void DoConnect(const HostAddr& addr);
    void TryEndpoint(std::size_t index);
    void OnConnect(const boost::system::error_code& ec, std::size_t index);
    void StartRead(Utils::ByteArray buffer);
    void ResumeRead();
    void OnRead(const boost::system::error_code& ec, std::size_t n, Utils::ByteArray buffer);
    void DoSend(const Utils::ByteArray& data);
    void SendNextData(const Utils::ByteArray& data);
    void OnWritten(const boost::system::error_code& ec, std::size_t n, const Utils::ByteArray& data);
    void ReportError(const boost::system::error_code& ec);
    void ReportError(const boost::shared_ptr<SocketError>& error);

    Alive m_alive;
    Utils::ThreadContextChecker m_context;
    Utils::SafeRef<NetThread> m_thread;
    boost::shared_ptr<boost::asio::ip::tcp::socket> m_socket;
    const SocketIdBase* m_id;
    ITcpSocketToUser& m_user;
    Utils::Atomic<int> m_ready{0};
    boost::asio::ip::tcp::resolver m_resolver;
    Utils::ThreadContextChecker m_resolverContext;
    Alive m_resolverAlive;
    Endpoints m_endpoints;
    std::shared_ptr<detail::ReceiveGate> m_gate;
    // Posts ResumeRead to this thread; any thread, dropped once this object is gone.
    std::function<void()> m_resume;
    bool m_reading = false;
    std::deque<Utils::ByteArray> m_sendQueue;
    bool m_writing = false;
    // The remote end last reported and its address: the socket is asked for its remote end on
    // every read, its text is made only when the end changes.
    boost::asio::ip::tcp::endpoint m_peerEndpoint;
    HostAddr m_peer;
};

}  // namespace NyNet
