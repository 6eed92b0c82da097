// The owner lookup that the plug-in makes for each connection to the engine's port, with about 200
// and about 10 000 TCP sockets on the machine: the socket diagnostics' one exact query beside the
// whole read of the kernel's text tables (the fallback where the diagnostics are refused). The
// goal: the diagnostics' cost with 10 000 sockets at most 1.5 times its cost with 200.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/WinImpl/TcpSocketOwner.h"

namespace {

using Platform::TcpOwnerSource;

// The rows of the kernel's TCP tables: every TCP socket of the machine's network namespace.
int TableRows()
{
    int rows = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);
        while (std::getline(file, line))
            ++rows;
    }
    return rows;
}

void RaiseDescriptorLimit(rlim_t need)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= need)
        return;
    limit.rlim_cur = need;
    limit.rlim_max = std::max(limit.rlim_max, need);  // a privileged process may raise the ceiling too
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

std::uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Loopback connections to a listener of its own until the tables hold about total sockets (two
// per connection); the last connection is the one looked up. Closed with resets: no TIME_WAIT
// left behind.
class OpenSockets {
public:
    explicit OpenSockets(int total) : m_total(total)
    {
        RaiseDescriptorLimit(static_cast<rlim_t>(total) + 1024);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = Loopback(0);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(m_listener, 128) != 0)
            return;
        m_serverPort = LocalPort(m_listener);
        const int connections = std::max(1, (total - TableRows()) / 2);
        for (int i = 0; i < connections; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sa = Loopback(m_serverPort);
            if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
                return;
            m_fds.push_back(client);
            const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                return;
            m_fds.push_back(accepted);
            m_clientPort = LocalPort(client);
        }
        m_ok = true;
    }
    ~OpenSockets()
    {
        const linger reset{1, 0};
        for (const int fd : m_fds) {
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            ::close(fd);
        }
        ::close(m_listener);
    }
    OpenSockets(const OpenSockets&) = delete;
    OpenSockets& operator=(const OpenSockets&) = delete;

    bool Ok() const { return m_ok; }
    int Total() const { return m_total; }

    std::optional<Platform::TcpSocketOwner> Find(TcpOwnerSource source) const
    {
        return Platform::FindTcpSocketOwnerIn(source, "127.0.0.1", m_clientPort, "127.0.0.1", m_serverPort);
    }

private:
    int m_total;
    int m_listener = -1;
    std::vector<int> m_fds;
    std::uint16_t m_serverPort = 0;
    std::uint16_t m_clientPort = 0;
    bool m_ok = false;
};

// The sockets of the last size asked, kept across the runs of one case.
const OpenSockets& SocketsOnTheMachine(int total)
{
    static std::unique_ptr<OpenSockets> s_sockets;
    if (!s_sockets || s_sockets->Total() != total) {
        s_sockets.reset();
        s_sockets = std::make_unique<OpenSockets>(total);
    }
    return *s_sockets;
}

void BM_TcpSocketOwner(benchmark::State& state, TcpOwnerSource source)
{
    const OpenSockets& sockets = SocketsOnTheMachine(static_cast<int>(state.range(0)));
    if (!sockets.Ok()) {
        state.SkipWithError("the sockets could not be opened");
        return;
    }
    if (!sockets.Find(source)) {
        state.SkipWithError("the connection's owner was not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sockets.Find(source));
    state.counters["tcp_sockets"] = TableRows();
}

BENCHMARK_CAPTURE(BM_TcpSocketOwner, SocketDiag, TcpOwnerSource::SocketDiag)
    ->Arg(200)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TcpSocketOwner, ProcTables, TcpOwnerSource::ProcTables)
    ->Arg(200)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
