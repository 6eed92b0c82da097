#include "NyNet/TcpSocket.h"

#include "ESS/Assert.h"

namespace NyNet {

TcpSocket::TcpSocket(iCore::MsgThread* thread, const Utils::SafeRef<ITcpSocketToUser>& observer)
    : TcpSocketBase(*thread, stDisc)
{
    RecreateImpl();
    if (!observer.IsEmpty())
        SetObserver(observer);
}

TcpSocket::TcpSocket(iCore::MsgThread* thread, boost::shared_ptr<boost::asio::ip::tcp::socket> accepted)
    : TcpSocketBase(*thread, stConn)
{
    const SocketIdBase* id = this;
    ITcpSocketToUser* user = this;
    m_impl.Reset([id, user, accepted] { return new TcpSocketImpl(id, *user, accepted); });
}

TcpSocket::~TcpSocket()
{
    m_observer = Utils::SafeRef<ITcpSocketToUser>();
    m_impl.Reset();
}

void TcpSocket::SetObserver(const Utils::SafeRef<ITcpSocketToUser>& observer)
{
    m_observer = observer;
    SetUser(&*m_observer);
}

void TcpSocket::RecreateImpl()
{
    const SocketIdBase* id = this;
    ITcpSocketToUser* user = this;
    m_impl.Reset([id, user] { return new TcpSocketImpl(id, *user); });
}

const ITcpSocket& TcpSocket::Impl() const
{
    return *m_impl;
}

ITcpSocket& TcpSocket::Impl()
{
    return *m_impl;
}

}  // namespace NyNet
