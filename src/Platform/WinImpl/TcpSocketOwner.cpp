#include "Platform/WinImpl/TcpSocketOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace Platform {

namespace {

// An IP address in network byte order: 4 bytes used for IPv4, 16 for IPv6.
struct IpAddr {
    int m_family = AF_INET;
    std::array<std::uint8_t, 16> m_bytes{};
};

std::optional<IpAddr> ParseIp(const std::string& text)
{
    IpAddr addr;
    if (::inet_pton(AF_INET, text.c_str(), addr.m_bytes.data()) == 1)
        return addr;
    addr.m_family = AF_INET6;
    if (::inet_pton(AF_INET6, text.c_str(), addr.m_bytes.data()) == 1)
        return addr;
    return std::nullopt;
}

// An IPv4 address as the IPv6 address that maps it; an IPv6 address as it is.
IpAddr AsIp6(const IpAddr& addr)
{
    if (addr.m_family == AF_INET6)
        return addr;
    IpAddr mapped;
    mapped.m_family = AF_INET6;
    mapped.m_bytes[10] = 0xFF;
    mapped.m_bytes[11] = 0xFF;
    std::memcpy(mapped.m_bytes.data() + 12, addr.m_bytes.data(), 4);
    return mapped;
}

// ---- the socket diagnostics

std::atomic<bool> g_refuseForTest{false};
std::atomic<int> g_failQueriesForTest{0};

enum SourceState { kNotAsked, kDiag, kTables };
std::atomic<int> g_source{kNotAsked};

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

int OpenDiag()
{
    if (g_refuseForTest) {
        errno = EACCES;
        return -1;
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    // The kernel answers within the send; the time-out only guards against a reply that never comes.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
}

// Whether the test seam fails the exact query starting now.
bool TakeFailedQuery()
{
    int left = g_failQueriesForTest.load();
    while (left > 0 && !g_failQueriesForTest.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

struct DiagRequest {
    nlmsghdr m_header;
    inet_diag_req_v2 m_body;
};

bool SendDiag(int fd, const DiagRequest& request)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) ==
           static_cast<ssize_t>(sizeof(request));
}

DiagRequest MakeRequest(std::uint8_t family, std::uint16_t flags)
{
    DiagRequest request{};
    request.m_header.nlmsg_len = sizeof(request);
    request.m_header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.m_header.nlmsg_flags = flags;
    request.m_header.nlmsg_seq = 1;
    request.m_body.sdiag_family = family;
    request.m_body.sdiag_protocol = IPPROTO_TCP;
    request.m_body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.m_body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// Whether the kernel answers the TCP socket diagnostics here: a listing of no state at all costs
// nothing, and fails where the diagnostics are not built or not permitted (an exact query would
// only say "not found" then).
bool SocketDiagAnswers()
{
    const Fd fd(OpenDiag());
    if (fd.Get() < 0 || !SendDiag(fd.Get(), MakeRequest(AF_INET, NLM_F_REQUEST | NLM_F_DUMP)))
        return false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t got = ::recv(fd.Get(), buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        int left = static_cast<int>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            if (h->nlmsg_type == NLMSG_DONE) {
                int error = 0;
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(int)))
                    std::memcpy(&error, NLMSG_DATA(h), sizeof(int));
                return error == 0;
            }
        }
    }
}

// The exact query; none when the kernel could not be asked (the tables are read then).
std::optional<std::optional<TcpSocketOwner>> AskSocketDiag(const IpAddr& from, std::uint16_t fromPort,
                                                           const IpAddr& to, std::uint16_t toPort)
{
    const bool v4 = from.m_family == AF_INET && to.m_family == AF_INET;
    const IpAddr src = v4 ? from : AsIp6(from);
    const IpAddr dst = v4 ? to : AsIp6(to);
    DiagRequest request = MakeRequest(v4 ? AF_INET : AF_INET6, NLM_F_REQUEST);
    request.m_body.idiag_states = ~0U;
    request.m_body.id.idiag_sport = htons(fromPort);
    request.m_body.id.idiag_dport = htons(toPort);
    const std::size_t size = v4 ? 4 : 16;
    std::memcpy(request.m_body.id.idiag_src, src.m_bytes.data(), size);
    std::memcpy(request.m_body.id.idiag_dst, dst.m_bytes.data(), size);

    const Fd fd(TakeFailedQuery() ? -1 : OpenDiag());
    if (fd.Get() < 0 || !SendDiag(fd.Get(), request))
        return std::nullopt;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t got = ::recv(fd.Get(), buffer, sizeof(buffer), 0);
    if (got <= 0)
        return std::nullopt;
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            if (error->error == -ENOENT)
                return std::optional<TcpSocketOwner>();
            return std::nullopt;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // The kernel's lookup falls back to a listening socket of the local port: not the one asked.
        if (msg->idiag_state == TCP_LISTEN || msg->id.idiag_sport != request.m_body.id.idiag_sport ||
            msg->id.idiag_dport != request.m_body.id.idiag_dport)
            continue;
        return std::optional<TcpSocketOwner>(TcpSocketOwner{msg->idiag_uid, msg->idiag_inode});
    }
    return std::optional<TcpSocketOwner>();
}

// ---- the text tables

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

// The table words of an address: one for IPv4, four for IPv6.
std::vector<std::uint32_t> Words(const IpAddr& addr)
{
    std::vector<std::uint32_t> words(addr.m_family == AF_INET ? 1 : 4);
    std::memcpy(words.data(), addr.m_bytes.data(), words.size() * 4);
    return words;
}

std::optional<TcpSocketOwner> Search(const std::filesystem::path& table, const IpAddr& from, std::uint16_t fromPort,
                                     const IpAddr& to, std::uint16_t toPort)
{
    const std::vector<std::uint32_t> fromWords = Words(from);
    const std::vector<std::uint32_t> toWords = Words(to);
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
            if (l && r && l->m_port == fromPort && r->m_port == toPort && l->m_words == fromWords &&
                r->m_words == toWords)
                return TcpSocketOwner{uid, inode};
        } catch (const std::exception&) {
            continue;  // not a line of the table's shape
        }
    }
    return std::nullopt;
}

std::optional<TcpSocketOwner> SearchTables(const IpAddr& from, std::uint16_t fromPort, const IpAddr& to,
                                           std::uint16_t toPort)
{
    const std::filesystem::path procNet = "/proc/net";
    if (from.m_family == AF_INET && to.m_family == AF_INET) {
        if (auto owner = Search(procNet / "tcp", from, fromPort, to, toPort))
            return owner;
    }
    return Search(procNet / "tcp6", AsIp6(from), fromPort, AsIp6(to), toPort);
}

}  // namespace

TcpOwnerSource TcpOwnerSourceInUse()
{
    int state = g_source.load();
    if (state == kNotAsked) {
        state = SocketDiagAnswers() ? kDiag : kTables;
        g_source.store(state);
    }
    return state == kDiag ? TcpOwnerSource::SocketDiag : TcpOwnerSource::ProcTables;
}

std::optional<TcpSocketOwner> FindTcpSocketOwner(const std::string& fromIp, std::uint16_t fromPort,
                                                 const std::string& toIp, std::uint16_t toPort)
{
    const std::optional<IpAddr> from = ParseIp(fromIp);
    const std::optional<IpAddr> to = ParseIp(toIp);
    if (!from || !to)
        return std::nullopt;
    if (TcpOwnerSourceInUse() == TcpOwnerSource::SocketDiag) {
        if (auto answer = AskSocketDiag(*from, fromPort, *to, toPort))
            return *answer;
    }
    return SearchTables(*from, fromPort, *to, toPort);
}

std::optional<TcpSocketOwner> FindTcpSocketOwnerIn(TcpOwnerSource source, const std::string& fromIp,
                                                   std::uint16_t fromPort, const std::string& toIp,
                                                   std::uint16_t toPort)
{
    const std::optional<IpAddr> from = ParseIp(fromIp);
    const std::optional<IpAddr> to = ParseIp(toIp);
    if (!from || !to)
        return std::nullopt;
    if (source == TcpOwnerSource::ProcTables)
        return SearchTables(*from, fromPort, *to, toPort);
    return AskSocketDiag(*from, fromPort, *to, toPort).value_or(std::nullopt);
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

namespace detail {

void RefuseSocketDiagForTest(bool refuse)
{
    g_refuseForTest = refuse;
    g_source = kNotAsked;
}

void FailSocketDiagQueriesForTest(int count) { g_failQueriesForTest = count; }

}  // namespace detail

}  // namespace Platform
