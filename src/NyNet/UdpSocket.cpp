#include "NyNet/UdpSocket.h"

#include "ESS/Assert.h"
#include "NyNet/internal/UdpSocketImpl.h"
#include "iCore/MsgParam.h"

namespace NyNet {

UdpSocket::UdpSocket(iCore::MsgThread& thread, const Utils::SafeRef<IUdpSocketToUser>& user)
    : MsgObject(thread, OwnedByCreator), m_user(user)
{
    IUdpSocketToUser* owner = this;
    const SocketIdBase* id = this;
    m_impl.Reset([owner, id] { return new UdpSocketImpl(*owner, id); });
}

UdpSocket::~UdpSocket()
{
    m_impl.Reset();
    m_user = Utils::SafeRef<IUdpSocketToUser>();
}

bool UdpSocket::Bind(const HostAddr& local)
{
    m_binded = (*m_impl).Bind(local);
    return m_binded;
}

void UdpSocket::SendData(const Utils::ByteArray& data, const HostAddr& dest)
{
    CheckContext();
    ESS_ASSERT(m_binded);
    if (data.Size() == 0)
        ESS_HALT("!data.IsEmpty()");
    (*m_impl).SendData(data, dest);
}

void UdpSocket::OnData(boost::shared_ptr<SocketData> data)
{
    Post(iCore::MakeMsg(this, &UdpSocket::DeliverData, std::move(data), /*keepParam=*/true));
}

void UdpSocket::OnError(boost::shared_ptr<SocketError> error)
{
    Post(iCore::MakeMsg(this, &UdpSocket::DeliverError, std::move(error), /*keepParam=*/true));
}

void UdpSocket::DeliverData(boost::shared_ptr<SocketData> data)
{
    CheckContext();
    m_user->OnData(data);
}

void UdpSocket::DeliverError(boost::shared_ptr<SocketError> error)
{
    CheckContext();
    m_user->OnError(error);
}

}  // namespace NyNet
