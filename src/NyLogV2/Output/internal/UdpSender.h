#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace NyLogV2::detail {

// A plain IPv4 UDP socket bound to a port the system chooses, standing in for the network
// library's UDP socket. One thread at a time.
class UdpSender {
public:
    UdpSender();
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // Sends one datagram; a host name is resolved for every datagram. Returns the error text on
    // failure ("Cannot resolve DNS name" for a name that does not resolve).
    std::optional<std::string> Send(const std::string& data, const std::string& host, int port);

private:
    int m_fd = -1;
};

}  // namespace NyLogV2::detail
