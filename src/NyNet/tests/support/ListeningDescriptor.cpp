/*
 * Finds this process's listening TCP socket on a given port by probing every descriptor below the
 * open-file limit.
 */
#include "ListeningDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace NyNetTest {

namespace {

// The port of an IPv4 or IPv6 address; -1 for another family.
int PortOf(const sockaddr_storage& sa)
{
    if (sa.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
    if (sa.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(sa).sin6_port);
    return -1;
}

}  // namespace

int ListeningDescriptor(std::uint16_t port)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Descriptors that are closed or are not sockets fail getsockopt and are skipped. The first
    // listening socket whose bound port matches is returned, and -1 means none matched.
    for (int fd = 0; fd < static_cast<int>(limit.rlim_cur); ++fd) {
        int listening = 0;
        socklen_t len = sizeof(listening);
        sockaddr_storage sa{};
        socklen_t saLen = sizeof(sa);
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &saLen) == 0 && PortOf(sa) == port)
            return fd;
    }
    return -1;
}

}  // namespace NyNetTest
