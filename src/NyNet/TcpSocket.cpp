/*
 * Joins the user half, TcpSocketBase, to a network half, TcpSocketImpl, that m_impl builds through
 * BlockedCreate. Every network half gets a fresh ReceiveGate bounded by m_receiveBound. A new
 * socket starts in stDisc. An accepted one starts in stConn and hands the accepted socket to its
 * network half.
 */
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
    : TcpSocketBase(*thread, stConn), m_gate(std::make_shared<detail::ReceiveGate>(m_receiveBound))
{
    const SocketIdBase* id = this;
    ITcpSocketToUser* user = this;
    m_impl.Reset([id, user, gate = m_gate, accepted] { return new TcpSocketImpl(id, *user, gate, accepted); });
}

TcpSocket::~TcpSocket()
{
    // The observer is dropped before m_impl.Reset() destroys the network half.
    m_observer = Utils::SafeRef<ITcpSocketToUser>();
    m_impl.Reset();
}

void TcpSocket::SetObserver(const Utils::SafeRef<ITcpSocketToUser>& observer)
{
    m_observer = observer;
    SetUser(&*m_observer);
}

void TcpSocket::SetReceiveBound(std::uint32_t bytes)
{
    m_receiveBound = bytes;
    // The new bound reaches the current gate at once and each later gate through m_receiveBound.
    m_gate->SetBound(bytes);
}

void TcpSocket::RecreateImpl()
{
    const SocketIdBase* id = this;
    ITcpSocketToUser* user = this;
    // Bytes of the connection before still in the user's hands count for that one alone.
    m_gate = std::make_shared<detail::ReceiveGate>(m_receiveBound);
    m_impl.Reset([id, user, gate = m_gate] { return new TcpSocketImpl(id, *user, gate); });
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
