/*
 * Implements the test's far-end sockets with blocking POSIX calls on 127.0.0.1. Every socket is
 * opened with SOCK_CLOEXEC. Binding to port 0 lets the kernel pick a free port, which LocalPort
 * reads back. Each wait goes through poll with a time-out, so a silent peer gives short or empty
 * results instead of blocking. PeerListener and PeerDatagram open their descriptor in the
 * constructor and close it in the destructor. PeerConnection takes a descriptor already opened,
 * and Close marks it -1 so the destructor does not close it twice.
 */
#include "Peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <stdexcept>

namespace NyNetTest {

namespace {

// Port and address are put in network byte order; port 0 asks bind for any free port.
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Reads back the port the kernel chose for a socket bound to port 0.
std::uint16_t LocalPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// True only when poll reports an event on the one descriptor; a time-out (0) and an error (-1)
// both give false.
bool WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

}  // namespace

PeerListener::PeerListener(int receiveBuffer)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set on the listener before listen, so connections accepted from it take the same buffer
    // size.
    if (receiveBuffer != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in addr = Loopback(0);
    // A backlog of 16 lets connects complete in the kernel before Accept is called.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_fd, 16) != 0)
        throw std::runtime_error("listener");
    m_port = LocalPort(m_fd);
}

PeerListener::~PeerListener()
{
    ::close(m_fd);
}

int PeerListener::Accept(int timeoutMs)
{
    if (!WaitReadable(m_fd, timeoutMs))
        return -1;
    // Opened with SOCK_CLOEXEC, so the accepted descriptor passes the close-on-exec check too.
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

PeerConnection::~PeerConnection()
{
    Close();
}

void PeerConnection::Send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // On error the rest of the bytes are dropped without notice.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string PeerConnection::Receive(std::size_t n, int timeoutMs)
{
    std::string bytes;
    char buffer[65536];
    // Each wait gets the full timeoutMs, so a slow trickle can take longer than one time-out in
    // all.
    while (bytes.size() < n && WaitReadable(m_fd, timeoutMs)) {
        // Asks only for what is still missing, so never more than n bytes are returned; with n = 9
        // and 4 bytes read, the next call asks for 5.
        const ssize_t got = ::recv(m_fd, buffer, std::min(sizeof(buffer), n - bytes.size()), 0);
        // 0 means the peer closed, so the partial bytes are returned.
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::uint16_t PeerConnection::RemotePort() const
{
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void PeerConnection::Close()
{
    // Calling Close again, or from the destructor after Close, does nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int ConnectTcp(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t UnusedTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // The socket is closed at once, so nothing listens on the port and a connect to it is expected
    // to be refused.
    const std::uint16_t port = LocalPort(fd);
    ::close(fd);
    return port;
}

bool AllSocketsCloseOnExec(std::string& offender)
{
    DIR* dir = ::opendir("/proc/self/fd");
    // Without /proc the check reports false.
    if (dir == nullptr)
        return false;
    bool all = true;
    while (dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        // Skips "." and ".." and the descriptor opendir itself holds.
        if (entry->d_name[0] == '.' || fd == ::dirfd(dir))
            continue;
        // readlink does not null-terminate, so the buffer starts zeroed and one byte is kept free.
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // Socket descriptors link to targets of the form "socket:[inode]"; any other target is
        // skipped.
        if (::readlink(link.c_str(), target, sizeof(target) - 1) <= 0 || std::strncmp(target, "socket:", 7) != 0)
            continue;
        if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
            offender = std::string(entry->d_name) + " " + target;
            // The scan goes on, so offender ends up naming the last socket found without the flag.
            all = false;
        }
    }
    ::closedir(dir);
    return all;
}

PeerDatagram::PeerDatagram()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        throw std::runtime_error("datagram");
    m_port = LocalPort(m_fd);
}

PeerDatagram::~PeerDatagram()
{
    ::close(m_fd);
}

void PeerDatagram::SendTo(std::uint16_t port, const std::string& bytes)
{
    sockaddr_in addr = Loopback(port);
    ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
}

std::string PeerDatagram::Receive(std::uint16_t& fromPort, int timeoutMs)
{
    if (!WaitReadable(m_fd, timeoutMs))
        return std::string();
    // Larger than any UDP payload, so a datagram is not truncated; static, so every call and
    // instance share it.
    static char buffer[70000];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = ::recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Set even when recvfrom fails, in which case the port is that of the zeroed address.
    fromPort = ntohs(from.sin_port);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace NyNetTest
