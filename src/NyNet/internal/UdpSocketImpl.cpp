#include "NyNet/internal/UdpSocketImpl.h"

#include <string>

#include <boost/asio/post.hpp>

#include "ESS/Assert.h"
#include "NyNet/HostAddr2BoostEndpoint.h"
#include "NyNet/internal/CloseOnExec.h"

namespace NyNet {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

class MoreData final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "NyNet.MoreData"; }
    std::string message(int) const override { return "More data is available"; }
};

// The name has no address (as opposed to a failing resolver): the same error as an empty answer.
bool IsNameNotFound(const boost::system::error_code& ec)
{
    return ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
           ec == asio::error::no_data;
}

}  // namespace

const boost::system::error_category& MoreDataCategory()
{
    static const MoreData s_category;
    return s_category;
}

UdpSocket::UdpSocketImpl::UdpSocketImpl(IUdpSocketToUser& owner, const SocketIdBase* id)
    : m_owner(owner),
      m_id(id),
      m_thread(NetThread::Instance()),
      m_socket(m_thread->GetIoService()),
      m_resolver(m_thread->GetIoService())
{
    m_socket.open(udp::v4());  // throws boost::system::system_error "open"
    detail::SetCloseOnExec(m_socket.native_handle());
}

UdpSocket::UdpSocketImpl::~UdpSocketImpl()
{
    m_resolver.cancel();
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

bool UdpSocket::UdpSocketImpl::Bind(const HostAddr& host)
{
    Endpoint localEp;
    ESS_ASSERT(TryConvertUdpEndPoint(host, localEp));
    ESS_ASSERT(!m_context.Current());
    return NetThread::InvokeBlockingWithResult<bool>(m_thread, [this, localEp] { return DoBind(localEp); });
}

bool UdpSocket::UdpSocketImpl::DoBind(const Endpoint& ep)
{
    m_context.Assert();
    if (!m_socket.is_open())
        return false;
    boost::system::error_code ec;
    m_socket.bind(ep, ec);
    if (ec)
        return false;
    StartReceive();
    return true;
}

void UdpSocket::UdpSocketImpl::StartReceive()
{
    Receive(Utils::ByteArray(0, 0, kReceiveSize), boost::shared_ptr<Endpoint>(new Endpoint()));
}

void UdpSocket::UdpSocketImpl::Receive(Utils::ByteArray buffer, boost::shared_ptr<Endpoint> sender)
{
    // The system reports a datagram that does not fit by cutting it; so the receive waits until a
    // datagram is there and asks its size first.
    m_socket.async_wait(udp::socket::wait_read,
                        m_alive.MakeCallback([this, buffer, sender](const boost::system::error_code& ec) mutable {
                            OnReadable(ec, std::move(buffer), std::move(sender));
                        }));
}

void UdpSocket::UdpSocketImpl::OnReadable(const boost::system::error_code& ec, Utils::ByteArray buffer,
                                          boost::shared_ptr<Endpoint> sender)
{
    m_context.Assert();
    if (ec) {
        OnReceived(ec, 0, std::move(buffer), std::move(sender));
        return;
    }
    boost::system::error_code sizeError;
    const std::size_t pending = m_socket.available(sizeError);
    if (sizeError) {
        OnReceived(sizeError, 0, std::move(buffer), std::move(sender));
        return;
    }
    const std::size_t room = buffer.Capacity() - buffer.Size();
    if (pending > room) {
        OnReceived(boost::system::error_code(kMoreData, MoreDataCategory()), 0, std::move(buffer), std::move(sender));
        return;
    }
    boost::system::error_code receiveError;
    const std::size_t n =
        m_socket.receive_from(asio::buffer(buffer.MutableData() + buffer.Size(), room), *sender, 0, receiveError);
    OnReceived(receiveError, n, std::move(buffer), std::move(sender));
}

void UdpSocket::UdpSocketImpl::OnReceived(const boost::system::error_code& ec, std::size_t n, Utils::ByteArray buffer,
                                          boost::shared_ptr<Endpoint> sender)
{
    buffer.Resize(buffer.Size() + static_cast<std::uint32_t>(n));
    if (ec.value() == kMoreData && ec.category() == MoreDataCategory()) {
        // Where the system fills the buffer before reporting more data, size and capacity agree here.
        Utils::ByteArray bigger(buffer.Data(), buffer.Size(), buffer.Capacity() + kReceiveSize);
        Receive(std::move(bigger), std::move(sender));
        return;
    }
    if (ec) {
        ReportError(ec);
        return;
    }
    const HostAddr peer = sender->port() != 0 ? HostAddr(sender->address(), sender->port()) : HostAddr();
    m_owner.OnData(boost::shared_ptr<SocketData>(new SocketData(m_id, peer, buffer)));
    StartReceive();
}

void UdpSocket::UdpSocketImpl::SendData(const Utils::ByteArray& data, const HostAddr& dest)
{
    asio::post(m_thread->GetIoService(), m_alive.MakeCallback([this, data, dest] { DoSend(data, dest); }));
}

void UdpSocket::UdpSocketImpl::DoSend(const Utils::ByteArray& data, const HostAddr& dest)
{
    m_context.Assert();
    Endpoint ep;
    if (TryConvertUdpEndPoint(dest, ep)) {
        SendTo(data, ep);
        return;
    }
    auto onResolved = [this, data](const boost::system::error_code& ec, const udp::resolver::results_type& results) {
        if (ec && !IsNameNotFound(ec)) {
            ReportError(ec);
            return;
        }
        if (ec || results.empty()) {
            m_owner.OnError(boost::shared_ptr<SocketError>(new SocketError(m_id, L"Cannot resolve DNS name", -1)));
            return;
        }
        // The socket reaches IPv4 only: the first IPv4 entry, else the first (whose send then fails).
        Endpoint target = results.begin()->endpoint();
        for (const auto& entry : results) {
            if (entry.endpoint().protocol() == udp::v4()) {
                target = entry.endpoint();
                break;
            }
        }
        SendTo(data, target);
    };
    m_resolver.async_resolve(dest.Host(), dest.ResolveService(), udp::resolver::flags(),
                             m_alive.MakeCallback(std::move(onResolved)));
}

void UdpSocket::UdpSocketImpl::SendTo(const Utils::ByteArray& data, const Endpoint& ep)
{
    m_socket.async_send_to(asio::buffer(data.Data(), data.Size()), ep,
                           m_alive.MakeCallback([this, data](const boost::system::error_code& ec, std::size_t n) {
                               OnSendResponse(ec, n, data);
                           }));
}

void UdpSocket::UdpSocketImpl::OnSendResponse(const boost::system::error_code& ec, std::size_t n,
                                              const Utils::ByteArray& data)
{
    m_context.Assert();
    if (ec) {
        ReportError(ec);
        return;
    }
    if (n != data.Size()) {
        ESS_HALT("Not all data was transferred. Expected: " + std::to_string(data.Size()) +
                 " transferred: " + std::to_string(n));
    }
}

void UdpSocket::UdpSocketImpl::ReportError(const boost::system::error_code& ec)
{
    m_owner.OnError(boost::shared_ptr<SocketError>(new SocketError(m_id, ec)));
}

}  // namespace NyNet
