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

#include "Platform/WinImpl/TcpSocketOwner.h"

namespace {

// A loopback listener and one connection to it from this process, of either address family.
class Loopback {
public:
    explicit Loopback(bool v6Client)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, ::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
        EXPECT_EQ(0, ::listen(m_listener, 4));
        socklen_t len = sizeof(sa);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len);
        m_serverPort = ntohs(sa.sin_port);
        if (v6Client) {
            m_client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 sa6{};
            sa6.sin6_family = AF_INET6;
            sa6.sin6_port = htons(m_serverPort);
            ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &sa6.sin6_addr);
            EXPECT_EQ(0, ::connect(m_client, reinterpret_cast<sockaddr*>(&sa6), sizeof(sa6)));
            len = sizeof(sa6);
            ::getsockname(m_client, reinterpret_cast<sockaddr*>(&sa6), &len);
            m_clientPort = ntohs(sa6.sin6_port);
        } else {
            m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(0, ::connect(m_client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
            len = sizeof(sa);
            ::getsockname(m_client, reinterpret_cast<sockaddr*>(&sa), &len);
            m_clientPort = ntohs(sa.sin_port);
        }
        m_accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Loopback()
    {
        ::close(m_accepted);
        ::close(m_client);
        ::close(m_listener);
    }

    // The inode of the client's socket, as its descriptor names it.
    std::uint64_t ClientInode() const
    {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(m_client);
        EXPECT_GT(::readlink(link.c_str(), target, sizeof(target) - 1), 0);
        return std::stoull(std::string(target).substr(std::strlen("socket:[")));
    }

    int ClientFd() const { return m_client; }

    std::uint16_t m_serverPort = 0;
    std::uint16_t m_clientPort = 0;

private:
    int m_listener = -1;
    int m_client = -1;
    int m_accepted = -1;
};

class TcpSocketOwnerTest : public ::testing::TestWithParam<bool> {};

TEST_P(TcpSocketOwnerTest, TheConnectingSocketsUserAndInode)
{
    const Loopback link(GetParam());
    const auto owner =
        Platform::FindTcpSocketOwner("127.0.0.1", link.m_clientPort, "127.0.0.1", link.m_serverPort);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->m_uid, ::geteuid());
    EXPECT_EQ(owner->m_inode, link.ClientInode());
    EXPECT_TRUE(Platform::ProcessHoldsSocket(::getpid(), owner->m_inode));

    // The accepted end is another socket; another process does not hold this one.
    const auto accepted =
        Platform::FindTcpSocketOwner("127.0.0.1", link.m_serverPort, "127.0.0.1", link.m_clientPort);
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

INSTANTIATE_TEST_SUITE_P(ClientFamily, TcpSocketOwnerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mapped6" : "Plain4"; });

TEST(TcpSocketOwner, UnlistedConnectionsAndBadAddressesHaveNoOwner)
{
    const Loopback link(false);
    EXPECT_FALSE(Platform::FindTcpSocketOwner("127.0.0.1", link.m_clientPort, "127.0.0.1",
                                              static_cast<std::uint16_t>(link.m_serverPort + 1)));
    EXPECT_FALSE(Platform::FindTcpSocketOwner("localhost", link.m_clientPort, "127.0.0.1", link.m_serverPort));
    EXPECT_FALSE(Platform::ProcessHoldsSocket(0, 1));
    EXPECT_FALSE(Platform::ProcessHoldsSocket(::getpid(), 0));
}

}  // namespace
