/*
 * Loopback TCP server for tests. The constructor binds port 0 and reads back the port the system
 * picked. Accept closes any earlier connection, waits with poll up to a deadline, accepts, and
 * turns on TCP_NODELAY. Send and Read loop until all bytes have gone or the peer stops. WaitClosed
 * drains the connection into m_rest. The value -1 marks a closed descriptor, which keeps Close and
 * StopListening safe to call again.
 */
#include "TcpPeer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ProtoTest {

namespace {

// Clamped at 0: once the deadline has passed, poll only checks readiness and returns at once.
int Remaining(std::chrono::steady_clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool WaitReadable(int fd, std::chrono::steady_clock::time_point end)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // Remaining time is recomputed on each pass, so a retry after EINTR keeps the original
        // deadline.
        const int r = ::poll(&p, 1, Remaining(end));
        // poll also reports hang-up and error without being asked, so this returns true for them
        // as well. The following recv then returns 0 or fails.
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

TcpPeer::TcpPeer()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port. getsockname reads it back below.
    addr.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
}

TcpPeer::~TcpPeer()
{
    Close();
    StopListening();
}

std::string TcpPeer::Address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

bool TcpPeer::Accept(int timeoutMs)
{
    // Only one connection is kept, so an earlier one is closed first.
    Close();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (m_listen < 0 || !WaitReadable(m_listen, end))
        return false;
    m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_conn >= 0) {
        const int one = 1;
        ::setsockopt(m_conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return m_conn >= 0;
}

void TcpPeer::Send(const Utils::ByteArray& bytes)
{
    std::uint32_t sent = 0;
    while (m_conn >= 0 && sent < bytes.Size()) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE.
        // Partial sends continue from the byte offset sent.
        const ssize_t n = ::send(m_conn, bytes.Data() + sent, bytes.Size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            // A zero or failed send ends the loop without reporting how much was sent.
            return;
        }
        sent += static_cast<std::uint32_t>(n);
    }
}

void TcpPeer::Send(const std::string& bytes)
{
    if (!bytes.empty())
        Send(Utils::ByteArray(bytes));
}

Utils::ByteArray TcpPeer::Read(std::uint32_t count, int timeoutMs)
{
    Utils::ByteArray out(std::uint32_t{0}, std::uint8_t{0}, count + 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> buf(count);
    while (m_conn >= 0 && out.Size() < count) {
        if (!WaitReadable(m_conn, end))
            break;
        // Asking only for the bytes still missing means the loop never reads past count. For
        // example, with count 8 and 5 bytes already read, it asks for 3.
        const ssize_t n = ::recv(m_conn, buf.data(), count - out.Size(), 0);
        if (n <= 0)
            break;
        out.Append(buf.data(), static_cast<std::uint32_t>(n));
    }
    return out;
}

bool TcpPeer::WaitClosed(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (m_conn >= 0) {
        if (!WaitReadable(m_conn, end))
            return false;
        const ssize_t n = ::recv(m_conn, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed. Any other error also ends the wait with true.
        if (n <= 0)
            return true;
        // Bytes accumulate across calls; nothing here clears m_rest.
        m_rest.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void TcpPeer::Close()
{
    if (m_conn >= 0)
        ::close(m_conn);
    m_conn = -1;
}

void TcpPeer::StopListening()
{
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

}  // namespace ProtoTest
