#include "NyNet/TcpSocketServer.h"

#include <boost/asio/socket_base.hpp>

#include "NyNet/AliveCallback.h"
#include "NyNet/HostAddr2BoostEndpoint.h"
#include "NyNet/internal/CloseOnExec.h"
#include "Utils/TextEncodings.h"

namespace NyNet {

namespace asio = boost::asio;
using asio::ip::tcp;

// The acceptor on the network thread; every completion goes through m_alive.
class TcpSocketServer::TcpServerImpl {
public:
    TcpServerImpl(const Utils::SafeRef<NetThread>& thread, ITcpServerImplNotify& notify)
        : m_acceptor(thread->GetIoService()), m_notify(notify), m_netThread(thread)
    {
    }

    ~TcpServerImpl()
    {
        boost::system::error_code ignored;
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
        // A handler of one exact signature picks the overload that accepts into the given socket.
        m_acceptor.async_accept(*socket, [done](const boost::system::error_code& ec) mutable { done(ec); });
    }

private:
    void OnAccept(const boost::system::error_code& ec, const boost::shared_ptr<tcp::socket>& socket)
    {
        if (ec) {
            m_notify.OnError(TcpError{Utils::Utf8ToUnicode(ec.message()), ec.value()});
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            return;
        }
        detail::SetCloseOnExec(socket->native_handle());
        // A peer that reset at once is dropped; the user never sees it.
        boost::system::error_code peerError;
        socket->remote_endpoint(peerError);
        if (peerError)
            return;
        m_notify.OnAccepted(socket);
    }

    tcp::acceptor m_acceptor;
    ITcpServerImplNotify& m_notify;
    Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe> m_alive;
    Utils::SafeRef<NetThread> m_netThread;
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

void TcpSocketServer::HandleError(TcpError error) { m_user->OnError(error); }

}  // namespace NyNet
