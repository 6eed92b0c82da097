#include "NyNet/TcpSocketServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>

#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyNet/AliveCallback.h"
#include "NyNet/HostAddr2BoostEndpoint.h"
#include "NyNet/internal/CloseOnExec.h"
#include "Utils/TextEncodings.h"

namespace NyNet {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Errors of one accept that leave the listening socket as it was: the process or the system is out
// of descriptors, buffers or memory for the moment, or the connection failed on its way in (the
// network errors that Linux hands on from the new connection, and a firewall's refusal).
bool IsTransient(const boost::system::error_code& ec)
{
    static constexpr int kTransient[] = {EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EPROTO, EPERM, ENETDOWN,
                                         ENOPROTOOPT, EHOSTDOWN, ENONET, EHOSTUNREACH, EOPNOTSUPP, ENETUNREACH, EINTR};
    return ec.category() == boost::system::system_category() &&
           std::find(std::begin(kTransient), std::end(kTransient), ec.value()) != std::end(kTransient);
}

std::atomic<int> g_failAccepts{0};
std::atomic<int> g_failAcceptsError{0};
std::atomic<int> g_errorsTold{0};

// The error the test seam gives the accept starting now, or 0.
int TakeFailedAccept()
{
    int left = g_failAccepts.load();
    while (left > 0 && !g_failAccepts.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0 ? g_failAcceptsError.load() : 0;
}

}  // namespace

// The acceptor on the network thread; every completion goes through m_alive.
class TcpSocketServer::TcpServerImpl {
public:
    TcpServerImpl(const Utils::SafeRef<NetThread>& thread, ITcpServerImplNotify& notify)
        : m_acceptor(thread->GetIoService()),
          m_retryTimer(thread->GetIoService()),
          m_notify(notify),
          m_netThread(thread),
          m_log(NyLogV2::LogRoot::RootLog(), "TcpSocketServer", NyLogV2::CtorMode::Generator)
    {
    }

    ~TcpServerImpl()
    {
        boost::system::error_code ignored;
        m_retryTimer.cancel();
        m_acceptor.close(ignored);
    }

    bool Listen(const HostAddr& addr)
    {
        ESS_ASSERT(!addr.IsEmpty());
        tcp::endpoint ep;
        if (!TryConvertTcpEndPoint(addr, ep))
            ESS_HALT("Wrong local address");
        m_acceptor.close();
        m_acceptor.open(ep.protocol());
        detail::SetCloseOnExec(m_acceptor.native_handle());
        m_acceptor.set_option(asio::socket_base::reuse_address(false));
        boost::system::error_code ec;
        m_acceptor.bind(ep, ec);
        if (ec)
            return false;
        m_acceptor.listen(asio::socket_base::max_listen_connections);
        m_port = m_acceptor.local_endpoint().port();
        for (int i = 0; i < kAccepts; ++i)
            StartAccept();
        return true;
    }

    HostAddr LocalHostInf() const
    {
        const tcp::endpoint ep = m_acceptor.local_endpoint();
        return HostAddr(ep.address().to_string(), ep.port());
    }

    void StartAccept()
    {
        if (!m_acceptor.is_open())
            return;
        auto socket = boost::shared_ptr<tcp::socket>(new tcp::socket(m_acceptor.get_executor()));
        auto done = m_alive.MakeCallback([this, socket](const boost::system::error_code& ec) { OnAccept(ec, socket); });
        if (const int error = TakeFailedAccept()) {
            asio::post(m_acceptor.get_executor(), [done, error]() mutable {
                done(boost::system::error_code(error, boost::system::system_category()));
            });
            return;
        }
        // A handler of one exact signature picks the overload that accepts into the given socket.
        m_acceptor.async_accept(*socket, [done](const boost::system::error_code& ec) mutable { done(ec); });
    }

private:
    void OnAccept(const boost::system::error_code& ec, const boost::shared_ptr<tcp::socket>& socket)
    {
        if (ec && IsTransient(ec)) {
            RetryLater(ec);
            return;
        }
        if (ec) {
            m_notify.OnError(TcpError{Utils::Utf8ToUnicode(ec.message()), ec.value()});
            boost::system::error_code ignored;
            m_retryTimer.cancel();
            m_acceptor.close(ignored);
            return;
        }
        m_failing = false;
        detail::SetCloseOnExec(socket->native_handle());
        // A peer that reset at once is dropped, and its accept is started again: connections that
        // come and go must not use up the accepts a good one needs.
        boost::system::error_code peerError;
        socket->remote_endpoint(peerError);
        if (peerError) {
            StartAccept();
            return;
        }
        m_notify.OnAccepted(socket);
    }

    // The failed accept starts again after a pause: at once, it would fail again at once while the
    // connection waits in the queue.
    void RetryLater(const boost::system::error_code& ec)
    {
        if (!m_failing) {
            m_failing = true;
            m_log.Add(NyLogV2::TagWarning, "Accept on port {} failed: {} ({}); accepting again every {} ms",
                      m_port, ec.message(), ec.value(), kRetryPauseMs);
        }
        ++m_toRetry;
        if (m_retryPending)
            return;
        m_retryPending = true;
        m_retryTimer.expires_after(std::chrono::milliseconds(kRetryPauseMs));
        auto done = m_alive.MakeCallback([this](const boost::system::error_code& timerError) {
            m_retryPending = false;
            if (timerError)
                return;
            const int count = m_toRetry;
            m_toRetry = 0;
            for (int i = 0; i < count; ++i)
                StartAccept();
        });
        m_retryTimer.async_wait([done](const boost::system::error_code& timerError) mutable { done(timerError); });
    }

    tcp::acceptor m_acceptor;
    asio::steady_timer m_retryTimer;
    ITcpServerImplNotify& m_notify;
    Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe> m_alive;
    Utils::SafeRef<NetThread> m_netThread;
    NyLogV2::Log m_log;
    std::uint16_t m_port = 0;
    bool m_failing = false;       // transient errors since the last accepted connection
    int m_toRetry = 0;            // accepts that failed so, to start again
    bool m_retryPending = false;  // the retry timer runs
};

TcpSocketServer::TcpSocketServer(iCore::MsgThread& thread, const Utils::SafeRef<ITcpServerToUser>& user)
    : iCore::MsgObject(thread, iCore::MsgObject::OwnedByCreator), m_netThread(NetThread::Instance()), m_user(user)
{
    Utils::SafeRef<NetThread> net = m_netThread;
    m_impl.Reset([net, this] { return new TcpServerImpl(net, *this); });
}

TcpSocketServer::~TcpSocketServer()
{
    m_user = Utils::SafeRef<ITcpServerToUser>();
    m_impl.Reset();
}

bool TcpSocketServer::Listen(const HostAddr& addr)
{
    CheckContext();
    TcpServerImpl& impl = *m_impl;
    // The acceptor is touched only on the network thread.
    return NetThread::InvokeBlockingWithResult<bool>(m_netThread, [&impl, addr] { return impl.Listen(addr); });
}

HostAddr TcpSocketServer::LocalHostInf()
{
    CheckContext();
    TcpServerImpl& impl = *m_impl;
    return NetThread::InvokeBlockingWithResult<HostAddr>(m_netThread, [&impl] { return impl.LocalHostInf(); });
}

void TcpSocketServer::AcceptOneMore()
{
    CheckContext();
    TcpServerImpl& impl = *m_impl;
    NetThread::InvokeBlocking(m_netThread, [&impl] { impl.StartAccept(); });
}

void TcpSocketServer::OnAccepted(boost::shared_ptr<tcp::socket> socket)
{
    PostLambda([this, socket] { HandleAccepted(socket); });
}

void TcpSocketServer::OnError(TcpError error)
{
    PostLambda([this, error] { HandleError(error); });
}

void TcpSocketServer::HandleAccepted(boost::shared_ptr<tcp::socket> socket)
{
    auto connection = std::make_shared<TcpSocket>(&getMsgThread(), socket);
    m_user->OnAccepted(connection);
}

void TcpSocketServer::HandleError(TcpError error)
{
    m_user->OnError(error);
    ++g_errorsTold;
}

namespace detail {

void FailAcceptsForTest(int count, int error)
{
    g_failAcceptsError = error;
    g_failAccepts = count;
}

int AcceptErrorsToldForTest() { return g_errorsTold.load(); }

}  // namespace detail

}  // namespace NyNet
