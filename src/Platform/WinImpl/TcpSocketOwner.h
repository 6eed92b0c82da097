#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

// Who holds one end of a TCP connection on this machine, as the kernel lists the socket.
struct TcpSocketOwner {
    std::uint32_t m_uid = 0;    // the user that made the socket
    std::uint64_t m_inode = 0;  // the socket's inode; 0 once no process holds it
};

// The socket of this machine (and network namespace) bound to fromIp:fromPort and connected to
// toIp:toPort (IPv4 dotted texts), from the kernel's TCP tables under procNet; an IPv6 socket
// reaching an IPv4 address through a mapped address counts. None when no such socket is listed or
// an address is no IPv4 text.
std::optional<TcpSocketOwner> FindTcpSocketOwner(const std::string& fromIp, std::uint16_t fromPort,
                                                 const std::string& toIp, std::uint16_t toPort,
                                                 const std::filesystem::path& procNet = "/proc/net");

// Whether process pid has the socket of this inode among its open descriptors.
bool ProcessHoldsSocket(std::int64_t pid, std::uint64_t inode);

}  // namespace Platform
