#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <tuple>

#include "Platform/WinImpl/TcpSocketOwner.h"

namespace {

using Platform::TcpOwnerSource;

// How the client reaches the IPv4 or IPv6 loopback listener.
enum class Family { Plain4, Mapped6, Native6 };

// A loopback listener and one connection to it from this process.
class Loopback {
public:
    explicit Loopback(Family family)
    {
        const bool v6 = family == Family::Native6;
        m_ip = v6 ? "::1" : "127.0.0.1";
        sockaddr_storage server{};
        socklen_t serverLen = 0;
        if (v6) {
            auto& sa = reinterpret_cast<sockaddr_in6&>(server);
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            serverLen = sizeof(sa);
        } else {
            auto& sa = reinterpret_cast<sockaddr_in&>(server);
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            serverLen = sizeof(sa);
        }
        m_listener = ::socket(server.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&server), serverLen) != 0 || ::listen(m_listener, 4) != 0)
            return;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&server), &serverLen);
        m_serverPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(server).sin6_port
                                : reinterpret_cast<sockaddr_in&>(server).sin_port);
        sockaddr_storage target = server;
        socklen_t targetLen = serverLen;
        if (family == Family::Mapped6) {
            auto& sa6 = reinterpret_cast<sockaddr_in6&>(target);
            sa6 = sockaddr_in6{};
            sa6.sin6_family = AF_INET6;
            sa6.sin6_port = htons(m_serverPort);
            ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &sa6.sin6_addr);
            targetLen = sizeof(sa6);
        }
        m_client = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_client, reinterpret_cast<sockaddr*>(&target), targetLen) != 0)
            return;
        sockaddr_storage own{};
        socklen_t ownLen = sizeof(own);
        ::getsockname(m_client, reinterpret_cast<sockaddr*>(&own), &ownLen);
        m_clientPort = ntohs(own.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(own).sin6_port
                                                       : reinterpret_cast<sockaddr_in&>(own).sin_port);
        m_accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Loopback()
    {
        ::close(m_accepted);
        ::close(m_client);
        ::close(m_listener);
    }

    bool Up() const { return m_accepted >= 0; }

    // The inode of the client's socket, as its descriptor names it.
    std::uint64_t ClientInode() const
    {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(m_client);
        EXPECT_GT(::readlink(link.c_str(), target, sizeof(target) - 1), 0);
        return std::stoull(std::string(target).substr(std::strlen("socket:[")));
    }

    int ClientFd() const { return m_client; }

    std::string m_ip;
    std::uint16_t m_serverPort = 0;
    std::uint16_t m_clientPort = 0;

private:
    int m_listener = -1;
    int m_client = -1;
    int m_accepted = -1;
};

// How the owner is asked: the socket diagnostics as the plug-in asks them, the tables alone, the
// plug-in's lookup where the kernel refuses the diagnostics, or where they are in use but the one
// query for this connection fails.
enum class Way { Diag, Tables, DiagRefused, DiagQueryFails };

// The diagnostics count as refused while it lives.
class RefusedDiag {
public:
    explicit RefusedDiag(bool refuse) : m_refuse(refuse)
    {
        if (m_refuse)
            Platform::detail::RefuseSocketDiagForTest(true);
    }
    ~RefusedDiag()
    {
        if (m_refuse)
            Platform::detail::RefuseSocketDiagForTest(false);
    }
    RefusedDiag(const RefusedDiag&) = delete;
    RefusedDiag& operator=(const RefusedDiag&) = delete;

private:
    bool m_refuse;
};

std::optional<Platform::TcpSocketOwner> Find(Way way, const std::string& fromIp, std::uint16_t fromPort,
                                             const std::string& toIp, std::uint16_t toPort)
{
    if (way == Way::Tables)
        return Platform::FindTcpSocketOwnerIn(TcpOwnerSource::ProcTables, fromIp, fromPort, toIp, toPort);
    // The plug-in's lookup: the diagnostics, or the tables where they are refused or fail.
    EXPECT_EQ(way == Way::DiagRefused ? TcpOwnerSource::ProcTables : TcpOwnerSource::SocketDiag,
              Platform::TcpOwnerSourceInUse());
    if (way == Way::DiagQueryFails)
        Platform::detail::FailSocketDiagQueriesForTest(1);
    const auto owner = Platform::FindTcpSocketOwner(fromIp, fromPort, toIp, toPort);
    Platform::detail::FailSocketDiagQueriesForTest(0);
    return owner;
}

class TcpSocketOwnerTest : public ::testing::TestWithParam<std::tuple<Family, Way>> {
protected:
    Way GetWay() const { return std::get<1>(GetParam()); }
    RefusedDiag m_refused{GetWay() == Way::DiagRefused};
};

TEST_P(TcpSocketOwnerTest, TheConnectingSocketsUserAndInode)
{
    const Loopback link(std::get<0>(GetParam()));
    if (!link.Up() && std::get<0>(GetParam()) == Family::Native6)
        GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(link.Up());
    const auto owner = Find(GetWay(), link.m_ip, link.m_clientPort, link.m_ip, link.m_serverPort);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->m_uid, ::geteuid());
    EXPECT_EQ(owner->m_inode, link.ClientInode());
    EXPECT_TRUE(Platform::ProcessHoldsSocket(::getpid(), owner->m_inode));

    // The accepted end is another socket; another process does not hold this one.
    const auto accepted = Find(GetWay(), link.m_ip, link.m_serverPort, link.m_ip, link.m_clientPort);
    ASSERT_TRUE(accepted);
    EXPECT_NE(accepted->m_inode, owner->m_inode);
    int ready[2];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    const pid_t child = ::fork();
    if (child == 0) {
        // A process of the same user that let go of its copy of the descriptor.
        ::close(link.ClientFd());
        const char done = 1;
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    EXPECT_EQ(1, ::read(ready[0], &done, 1));
    EXPECT_FALSE(Platform::ProcessHoldsSocket(child, owner->m_inode));
    EXPECT_TRUE(Platform::ProcessHoldsSocket(::getpid(), owner->m_inode));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A port without a connection, the listener's own port towards such a port (the kernel's exact
// lookup would fall back to the listener there) and host names find nothing.
TEST_P(TcpSocketOwnerTest, UnlistedConnectionsAndBadAddressesHaveNoOwner)
{
    const Loopback link(std::get<0>(GetParam()));
    if (!link.Up())
        GTEST_SKIP() << "no IPv6 loopback here";
    const auto unused = static_cast<std::uint16_t>(link.m_serverPort + 1);
    EXPECT_FALSE(Find(GetWay(), link.m_ip, link.m_clientPort, link.m_ip, unused));
    EXPECT_FALSE(Find(GetWay(), link.m_ip, link.m_serverPort, link.m_ip, unused));
    EXPECT_FALSE(Find(GetWay(), "localhost", link.m_clientPort, link.m_ip, link.m_serverPort));
    EXPECT_FALSE(Platform::ProcessHoldsSocket(0, 1));
    EXPECT_FALSE(Platform::ProcessHoldsSocket(::getpid(), 0));
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Family, Way>>& info)
{
    static const char* const families[] = {"Plain4", "Mapped6", "Native6"};
    static const char* const ways[] = {"Diag", "Tables", "DiagRefused", "DiagQueryFails"};
    return std::string(families[static_cast<int>(std::get<0>(info.param))]) +
           ways[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(FamilyAndWay, TcpSocketOwnerTest,
                         ::testing::Combine(::testing::Values(Family::Plain4, Family::Mapped6, Family::Native6),
                                            ::testing::Values(Way::Diag, Way::Tables, Way::DiagRefused,
                                                              Way::DiagQueryFails)),
                         CaseName);

}  // namespace
