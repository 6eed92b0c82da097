/*
 * Sends one command as a datagram over a Unix datagram socket to the control path, then waits up
 * to 5 s for one reply of at most 4096 bytes. If creating the socket, sending or receiving fails,
 * or no answer comes, the result is an empty string.
 */
#include "VirtualAudio.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace VoxmereTest {

std::string VirtualAudioControl(const std::string& path, const std::string& command)
{
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    // A path longer than sun_path minus one byte is cut short. The zeroed struct keeps the
    // terminating null.
    std::strncpy(to.sun_path, path.c_str(), sizeof(to.sun_path) - 1);
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return {};
    sockaddr_un me{};
    me.sun_family = AF_UNIX;
    // An automatic abstract name, so that the answer finds its way back.
    ::bind(s, reinterpret_cast<const sockaddr*>(&me), sizeof(sa_family_t));
    timeval tv{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string answer;
    if (::sendto(s, command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) > 0) {
        char buf[4096];
        // Only one datagram is read. A longer answer is cut to the 4096 bytes of the buffer.
        const ssize_t n = ::recv(s, buf, sizeof(buf), 0);
        if (n > 0)
            answer.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(s);
    return answer;
}

}  // namespace VoxmereTest
