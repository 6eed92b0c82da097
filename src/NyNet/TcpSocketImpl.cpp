/*
 * Runs one TCP connection on the network thread. Calls from the user's thread are posted to the io
 * service through m_alive callbacks. A connect walks the endpoint list (a single converted address
 * or the resolver's results) one entry at a time. Reads run one at a time into kReadSize buffers,
 * and writes are queued so only one async_write is in flight. Received bytes are counted in the
 * shared ReceiveGate and released by their SocketData's deleter, which may resume reading through
 * m_resume. An error clears m_ready, is reported once and resets m_alive.
 */
#include "NyNet/TcpSocketImpl.h"

#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "ESS/Assert.h"
#include "ESS/NoReturnException.h"
#include "NyNet/HostAddr2BoostEndpoint.h"
#include "NyNet/internal/CloseOnExec.h"

namespace NyNet {

namespace asio = boost::asio;
using asio::ip::tcp;

TcpSocketImpl::TcpSocketImpl(const SocketIdBase* id, ITcpSocketToUser& user,
                             std::shared_ptr<detail::ReceiveGate> gate)
    : m_thread(NetThread::Instance()),
      m_socket(new tcp::socket(m_thread->GetIoService())),
      m_id(id),
      m_user(user),
      m_resolver(m_thread->GetIoService()),
      m_gate(std::move(gate))
{
    ESS_ASSERT(m_gate);
    // m_resume only posts, so ResumeRead itself runs on the network thread as m_context requires,
    // whichever thread drops the last SocketData.
    m_resume = [&io = m_thread->GetIoService(), resume = m_alive.MakeCallback([this] { ResumeRead(); })]() mutable {
        asio::post(io, resume);
    };
}

TcpSocketImpl::TcpSocketImpl(const SocketIdBase* id, ITcpSocketToUser& user,
                             std::shared_ptr<detail::ReceiveGate> gate, boost::shared_ptr<tcp::socket> accepted)
    : TcpSocketImpl(id, user, std::move(gate))
{
    // The socket made by the delegated constructor is replaced by the accepted one.
    m_socket = std::move(accepted);
    ESS_ASSERT(m_socket && m_socket->is_open());
    detail::SetCloseOnExec(m_socket->native_handle());
    // Ready at once, so SendData posts instead of dropping; no OnConnected is reported.
    m_ready.Set(1);
    // StartRead reads into the room between the buffer's Size and Capacity.
    StartRead(Utils::ByteArray(0, 0, kReadSize));
}

TcpSocketImpl::~TcpSocketImpl()
{
    // Queued sends are dropped, the resolver is cancelled and the socket is closed with its error
    // ignored. The destructor must run on the network thread.
    m_sendQueue.clear();
    m_resolver.cancel();
    boost::system::error_code ignored;
    m_socket->close(ignored);
    m_context.Assert();
}

void TcpSocketImpl::ConnectToHost(const HostAddr& addr)
{
    // These run on the user's thread, never the network thread, and only post.
    ESS_ASSERT(!m_context.Current());
    // An object that is already connected may not connect again.
    ESS_ASSERT(!m_ready.Get());
    asio::post(m_thread->GetIoService(), m_alive.MakeCallback([this, addr] { DoConnect(addr); }));
}

void TcpSocketImpl::SendData(const Utils::ByteArray& data)
{
    ESS_ASSERT(!m_context.Current());
    // Checked again in DoSend, because the connection can fail before the posted call runs.
    if (!m_ready.Get())
        return;
    asio::post(m_thread->GetIoService(), m_alive.MakeCallback([this, data] { DoSend(data); }));
}

namespace {

template <class TGet>
HostAddr EndOf(const Utils::SafeRef<NetThread>& thread, const Utils::ThreadContextChecker& context, TGet get)
{
    ESS_ASSERT(!context.Current());
    // The endpoint is read on the network thread while the caller blocks. A failing query, e.g. on
    // an unconnected socket, gives the empty HostAddr.
    return NetThread::InvokeBlockingWithResult<HostAddr>(thread, [get] {
        boost::system::error_code ec;
        const tcp::endpoint ep = get(ec);
        return ec ? HostAddr() : HostAddr(ep.address(), ep.port());
    });
}

}  // namespace

HostAddr TcpSocketImpl::LocalHostInf() const
{
    // The copied shared pointer keeps the socket alive inside the blocking call.
    const auto socket = m_socket;
    return EndOf(m_thread, m_context, [socket](boost::system::error_code& ec) { return socket->local_endpoint(ec); });
}

HostAddr TcpSocketImpl::PeerHostInf() const
{
    const auto socket = m_socket;
    return EndOf(m_thread, m_context, [socket](boost::system::error_code& ec) { return socket->remote_endpoint(ec); });
}

bool TcpSocketImpl::IsConnected() const
{
    ESS_NO_RETURN();
}

const SocketIdBase* TcpSocketImpl::Id() const
{
    ESS_NO_RETURN();
}

void TcpSocketImpl::Disconnect()
{
    ESS_ASSERT(false && "Unimplemented!");
}

void TcpSocketImpl::DoConnect(const HostAddr& addr)
{
    m_context.Assert();
    tcp::endpoint ep;
    // When addr converts directly to an endpoint, the resolver is skipped and that endpoint is the
    // only one tried.
    if (TryConvertTcpEndPoint(addr, ep)) {
        m_endpoints.assign(1, ep);
        TryEndpoint(0);
        return;
    }
    auto onResolved = [this](const boost::system::error_code& ec, const tcp::resolver::results_type& results) {
        m_resolverContext.Assert();
        // A failed lookup is reported like a failed connect.
        if (ec) {
            ReportError(ec);
            return;
        }
        m_endpoints.clear();
        for (const auto& entry : results)
            m_endpoints.push_back(entry.endpoint());
        TryEndpoint(0);
    };
    // The resolver's handler is tied to m_resolverAlive rather than m_alive.
    m_resolver.async_resolve(addr.Host(), addr.ResolveService(), tcp::resolver::flags(),
                             m_resolverAlive.MakeCallback(std::move(onResolved)));
}

void TcpSocketImpl::TryEndpoint(std::size_t index)
{
    ESS_ASSERT(index < m_endpoints.size());
    const tcp::endpoint& ep = m_endpoints[index];
    // The socket is opened with this endpoint's protocol only when closed. OnConnect closes it
    // after each failure, so an IPv6 endpoint after an IPv4 one gets a socket of its own family.
    if (!m_socket->is_open()) {
        boost::system::error_code ec;
        m_socket->open(ep.protocol(), ec);
        if (ec) {
            // An open failure goes through OnConnect, so the next endpoint is still tried.
            OnConnect(ec, index);
            return;
        }
        detail::SetCloseOnExec(m_socket->native_handle());
    }
    m_socket->async_connect(ep, m_alive.MakeCallback([this, index](const boost::system::error_code& ec) {
        OnConnect(ec, index);
    }));
}

void TcpSocketImpl::OnConnect(const boost::system::error_code& ec, std::size_t index)
{
    m_context.Assert();
    if (ec) {
        // With three endpoints, a failure at index 1 tries index 2, and a failure at index 2
        // reports that last error.
        const std::size_t next = index + 1;
        if (next >= m_endpoints.size()) {
            ReportError(ec);
            return;
        }
        boost::system::error_code closeError;
        m_socket->close(closeError);
        if (closeError) {
            ReportError(closeError);
            return;
        }
        TryEndpoint(next);
        return;
    }
    // m_ready is set before the report, so SendData is accepted once the user hears of the
    // connection.
    m_ready.Set(1);
    m_user.OnConnected(m_id);
    StartRead(Utils::ByteArray(0, 0, kReadSize));
}

void TcpSocketImpl::StartRead(Utils::ByteArray buffer)
{
    // Marks the single read in flight, so ResumeRead never starts a second one.
    m_reading = true;
    // The buffer is the only user of its block, so the pointer stays valid until the completion.
    std::uint8_t* const free = buffer.MutableData() + buffer.Size();
    const std::size_t room = buffer.Capacity() - buffer.Size();
    m_socket->async_read_some(asio::buffer(free, room),
                              m_alive.MakeCallback([this, buffer](const boost::system::error_code& ec,
                                                                  std::size_t n) mutable {
                                  OnRead(ec, n, std::move(buffer));
                              }));
}

void TcpSocketImpl::ResumeRead()
{
    m_context.Assert();
    // Nothing happens after a failure or while a read is already pending.
    if (m_ready.Get() && !m_reading)
        StartRead(Utils::ByteArray(0, 0, kReadSize));
}

void TcpSocketImpl::OnRead(const boost::system::error_code& ec, std::size_t n, Utils::ByteArray buffer)
{
    m_context.Assert();
    m_reading = false;
    // Aborted reads come from closing or cancelling the socket and are not reported.
    if (ec == asio::error::operation_aborted)
        return;
    if (ec) {
        ReportError(ec);
        return;
    }
    // A zero-byte read without error reuses the same buffer.
    if (n == 0) {
        StartRead(std::move(buffer));
        return;
    }
    boost::system::error_code peerError;
    // The peer is asked on every read; failure to get it is reported as an error.
    const tcp::endpoint peer = m_socket->remote_endpoint(peerError);
    if (peerError) {
        ReportError(peerError);
        return;
    }
    // m_peer.IsEmpty() covers the first read, when m_peerEndpoint still holds its default.
    if (m_peer.IsEmpty() || peer != m_peerEndpoint) {
        m_peerEndpoint = peer;
        m_peer = HostAddr(peer.address(), peer.port());
    }
    // The size becomes the bytes received, e.g. 1200 of the 4096 room.
    buffer.Resize(static_cast<std::uint32_t>(n));
    const auto size = static_cast<std::uint32_t>(n);
    // Take counts the bytes as waiting and returns whether reading may go on. If not, no read is
    // pending until a release resumes it.
    const bool goOn = m_gate->Take(size);
    // The bytes stop counting when the user's side drops the last reference to them.
    auto release = [gate = m_gate, resume = m_resume, size](SocketData* p) {
        delete p;
        if (gate->Release(size))
            resume();
    };
    m_user.OnData(boost::shared_ptr<SocketData>(new SocketData(m_id, m_peer, buffer), release));
    if (goOn)
        StartRead(Utils::ByteArray(0, 0, kReadSize));
}

void TcpSocketImpl::DoSend(const Utils::ByteArray& data)
{
    m_context.Assert();
    if (!m_ready.Get())
        return;
    // While a write is in flight, further data waits in m_sendQueue, which keeps the byte order.
    if (m_writing) {
        m_sendQueue.push_back(data);
        return;
    }
    m_writing = true;
    SendNextData(data);
}

void TcpSocketImpl::SendNextData(const Utils::ByteArray& data)
{
    ESS_ASSERT(m_ready.Get());
    // The lambda holds data by value, keeping the bytes alive until async_write completes.
    asio::async_write(*m_socket, asio::buffer(data.Data(), data.Size()),
                      m_alive.MakeCallback([this, data](const boost::system::error_code& ec, std::size_t n) {
                          OnWritten(ec, n, data);
                      }));
}

void TcpSocketImpl::OnWritten(const boost::system::error_code& ec, std::size_t n, const Utils::ByteArray& data)
{
    m_context.Assert();
    if (ec) {
        ReportError(ec);
        return;
    }
    // async_write completes only after all bytes or an error, so a short count without error is
    // reported with code -1.
    if (n != data.Size()) {
        ReportError(boost::shared_ptr<SocketError>(new SocketError(m_id, L"Cannot send all data", -1)));
        return;
    }
    // Queued blocks are written first, so OnAllDataSent comes once the queue is empty; three sends
    // queued behind each other give one report.
    if (!m_sendQueue.empty()) {
        const Utils::ByteArray next = m_sendQueue.front();
        m_sendQueue.pop_front();
        SendNextData(next);
        return;
    }
    m_writing = false;
    m_user.OnAllDataSent(m_id);
}

void TcpSocketImpl::ReportError(const boost::system::error_code& ec)
{
    ReportError(boost::shared_ptr<SocketError>(new SocketError(m_id, ec)));
}

void TcpSocketImpl::ReportError(const boost::shared_ptr<SocketError>& error)
{
    // m_ready drops before the report, so later SendData calls are dropped.
    m_ready.Set(0);
    m_user.OnError(error);
    // Whatever this connection still has pending (a read, a write, a connect) is dropped.
    m_alive.Reset();
}

}  // namespace NyNet
