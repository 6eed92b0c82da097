#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

// Who holds one end of a TCP connection on this machine, as the kernel lists the socket.
struct TcpSocketOwner {
    std::uint32_t m_uid = 0;    // the user that made the socket
    std::uint64_t m_inode = 0;  // the socket's inode; 0 once no process holds it
};

// Where the kernel is asked.
enum class TcpOwnerSource {
    // One exact query of the kernel's socket diagnostics (netlink): its cost does not grow with
    // the number of sockets on the machine.
    SocketDiag,
    // The text tables /proc/net/tcp and /proc/net/tcp6, read whole.
    ProcTables,
};

// The socket of this machine (and network namespace) bound to fromIp:fromPort and connected to
// toIp:toPort (IPv4 or IPv6 texts); an IPv6 socket reaching an IPv4 address through a mapped
// address counts. None when no such socket is listed or an address is no IP text. Asks the source
// that TcpOwnerSourceInUse names (the tables also when the socket diagnostics cannot be opened
// for this one query). Any thread.
std::optional<TcpSocketOwner> FindTcpSocketOwner(const std::string& fromIp, std::uint16_t fromPort,
                                                 const std::string& toIp, std::uint16_t toPort);

// The same from the given source only; SocketDiag finds nothing where the kernel refuses it.
std::optional<TcpSocketOwner> FindTcpSocketOwnerIn(TcpOwnerSource source, const std::string& fromIp,
                                                   std::uint16_t fromPort, const std::string& toIp,
                                                   std::uint16_t toPort);

// SocketDiag, unless the kernel refuses its socket diagnostics to this process (asked once).
TcpOwnerSource TcpOwnerSourceInUse();

// Whether process pid has the socket of this inode among its open descriptors.
bool ProcessHoldsSocket(std::int64_t pid, std::uint64_t inode);

namespace detail {
// Test seam: while refuse is true, opening the socket diagnostics fails as where a security policy
// forbids them; every change makes TcpOwnerSourceInUse ask the kernel again.
void RefuseSocketDiagForTest(bool refuse);
// Test seam: the next count exact queries cannot open the socket diagnostics, as where the process
// is out of descriptors for the moment; the source in use stays as it is. A count of 0 ends it.
void FailSocketDiagQueriesForTest(int count);
}  // namespace detail

}  // namespace Platform
