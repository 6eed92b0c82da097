/*
 * Owns one IPv4 datagram socket, opened close-on-exec and bound to any local address with port 0,
 * so the system assigns the port. When the socket cannot be made, the descriptor stays negative.
 * The destructor then closes nothing, and every send reports that the socket is not open.
 */
#include "NyLogV2/Output/internal/UdpSender.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NyLogV2::detail {

UdpSender::UdpSender() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP))
{
    if (m_fd >= 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = 0;
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
    }
}

UdpSender::~UdpSender()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::optional<std::string> UdpSender::Send(const std::string& data, const std::string& host, int port)
{
    if (m_fd < 0) {
        return std::string("Socket is not open");
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    // A dotted IPv4 literal is used as it is. Any other host is looked up, limited to IPv4
    // datagram results, and the first result's address is taken.
    if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            return std::string("Cannot resolve DNS name");
        }
        to.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    const ssize_t sent = ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (sent < 0) {
        // errno is turned into text at once, before another call can change it.
        return std::string(std::strerror(errno));
    }
    return std::nullopt;
}

}  // namespace NyLogV2::detail
