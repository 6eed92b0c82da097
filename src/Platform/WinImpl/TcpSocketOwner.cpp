#include "Platform/WinImpl/TcpSocketOwner.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace Platform {

namespace {

// An address as the tables print it: the words of its network-order bytes, each read as a native
// 32-bit number, in upper-case hexadecimal, then ":" and the port in hexadecimal.
struct TableAddr {
    std::vector<std::uint32_t> m_words;
    std::uint16_t m_port = 0;
};

std::optional<TableAddr> ParseTableAddr(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon % 8 != 0 || colon == 0)
        return std::nullopt;
    TableAddr addr;
    for (std::size_t i = 0; i < colon; i += 8)
        addr.m_words.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(i, 8), nullptr, 16)));
    addr.m_port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
    return addr;
}

// The table words of an IPv4 address, as such (one word) or mapped into IPv6 (four).
std::vector<std::uint32_t> Words(const in_addr& v4, bool mapped)
{
    if (!mapped)
        return {v4.s_addr};
    std::array<std::uint8_t, 16> bytes{};
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    std::memcpy(bytes.data() + 12, &v4.s_addr, 4);
    std::vector<std::uint32_t> words(4);
    std::memcpy(words.data(), bytes.data(), 16);
    return words;
}

std::optional<TcpSocketOwner> Search(const std::filesystem::path& table, const in_addr& from, std::uint16_t fromPort,
                                     const in_addr& to, std::uint16_t toPort, bool mapped)
{
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        std::uint32_t uid = 0;
        std::string timeout;
        std::uint64_t inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        try {
            const std::optional<TableAddr> l = ParseTableAddr(local);
            const std::optional<TableAddr> r = ParseTableAddr(remote);
            if (l && r && l->m_port == fromPort && r->m_port == toPort && l->m_words == Words(from, mapped) &&
                r->m_words == Words(to, mapped))
                return TcpSocketOwner{uid, inode};
        } catch (const std::exception&) {
            continue;  // not a line of the table's shape
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TcpSocketOwner> FindTcpSocketOwner(const std::string& fromIp, std::uint16_t fromPort,
                                                 const std::string& toIp, std::uint16_t toPort,
                                                 const std::filesystem::path& procNet)
{
    in_addr from{};
    in_addr to{};
    if (::inet_pton(AF_INET, fromIp.c_str(), &from) != 1 || ::inet_pton(AF_INET, toIp.c_str(), &to) != 1)
        return std::nullopt;
    if (auto owner = Search(procNet / "tcp", from, fromPort, to, toPort, false))
        return owner;
    return Search(procNet / "tcp6", from, fromPort, to, toPort, true);
}

bool ProcessHoldsSocket(std::int64_t pid, std::uint64_t inode)
{
    if (pid <= 0 || inode == 0)
        return false;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(entry.path(), gone).string() == wanted)
            return true;
    }
    return false;
}

}  // namespace Platform
