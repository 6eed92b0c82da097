#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>

#include "NyNet/BlockedCreate.h"
#include "NyNet/HostAddr.h"
#include "NyNet/TcpSocket.h"
#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObject.h"

namespace NyNet {

// A failed accept.
struct TcpError {
    std::wstring m_message;
    std::int32_t m_code = 0;
};

// The user of a server socket, called on the server's thread.
class ITcpServerToUser : public Utils::IBasicInterface {
public:
    // A connected socket without a user; dropping the pointer closes the connection.
    virtual void OnAccepted(std::shared_ptr<TcpSocket> socket) = 0;
    // A fatal accept error: once for the failed accept and once for each other accept pending.
    virtual void OnError(TcpError error) = 0;
};

// What the network half tells its server, on the network thread.
class ITcpServerImplNotify : public Utils::IBasicInterface {
public:
    virtual void OnAccepted(boost::shared_ptr<boost::asio::ip::tcp::socket> socket) = 0;
    virtual void OnError(TcpError error) = 0;
};

// A listening TCP socket of an object on a message thread: the network half accepts on the
// network thread, the accepted connections reach the user on the server's thread as ready
// TcpSockets. One Listen per server; kAccepts accepts are started at once. An accepted connection
// that is not handed on (its peer already reset it) starts another accept, and so does each
// connection the user refuses (AcceptOneMore): only the connections the user keeps use up the
// server's accepts, so a flood of connections that come and go cannot keep a good one out.
// A transient accept error (out of descriptors, buffers or memory; a connection that failed on its
// way in) starts the failed accepts again after kRetryPauseMs, logged once per run of such errors;
// any other error ends accepting and reaches the user.
// Accepted and listening descriptors are close-on-exec. Made, used and destroyed on its thread.
class TcpSocketServer final : public iCore::MsgObject, public ITcpServerImplNotify {
public:
    static constexpr int kAccepts = 50;
    static constexpr int kRetryPauseMs = 100;

    TcpSocketServer(iCore::MsgThread& thread, const Utils::SafeRef<ITcpServerToUser>& user);
    ~TcpSocketServer() override;
    TcpSocketServer(const TcpSocketServer&) = delete;
    TcpSocketServer& operator=(const TcpSocketServer&) = delete;

    // False when binding failed (the port is taken or not permitted); other system errors throw
    // boost::system::system_error. The address must be an IP literal ("Wrong local address").
    bool Listen(const HostAddr& addr);
    // The listening socket's address (after port 0, the chosen port).
    HostAddr LocalHostInf();
    // Starts one accept in place of a connection the user refused, so that refused connections
    // cannot use up the server's accepts. Nothing after a fatal accept error.
    void AcceptOneMore();

    class TcpServerImpl;

private:
    // ITcpServerImplNotify
    void OnAccepted(boost::shared_ptr<boost::asio::ip::tcp::socket> socket) override;
    void OnError(TcpError error) override;

    void HandleAccepted(boost::shared_ptr<boost::asio::ip::tcp::socket> socket);
    void HandleError(TcpError error);

    BlockedCreate<TcpServerImpl> m_impl;
    Utils::SafeRef<NetThread> m_netThread;
    Utils::SafeRef<ITcpServerToUser> m_user;
};

namespace detail {
// Test seam: the next count accepts that any server starts fail with the system error value error
// instead of waiting for a connection (a process really out of descriptors cannot run the
// sanitizers' own checks). A count of 0 ends it.
void FailAcceptsForTest(int count, int error);
// Test seam: how many accept errors all servers have told their users so far (each counted once
// the user's OnError returned), so that a test can wait until every error was handled.
int AcceptErrorsToldForTest();
}  // namespace detail

}  // namespace NyNet
