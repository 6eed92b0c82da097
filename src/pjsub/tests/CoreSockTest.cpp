// Socket addresses: parsing, printing, comparison, and the host address choice.
#include "CoreTestEnv.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <stdlib.h>
#include <unistd.h>

using namespace CoreTest;

namespace {

// One row: address family, host text, port, print flags, buffer size passed to print, and the
// expected text.
struct PrintCase {
    int af;
    const char *host;
    pj_uint16_t port;
    unsigned flags;
    int size;
    const char *expected;
};

std::ostream& operator<<(std::ostream& os, const PrintCase& c)
{
    return os << c.host << " port " << c.port << " flags " << c.flags << " size " << c.size;
}

class SockPrintTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(SockPrintTest, PrintsAddressAndPort)
{
    const PrintCase& c = GetParam();
    pj_sockaddr addr;
    pj_str_t host = Str(c.host);
    ASSERT_EQ(pj_sockaddr_init(c.af, &addr, &host, c.port), PJ_SUCCESS);
    char buf[64];
    // Fills the buffer with 'x', so a missing terminator would show up as trailing x's in the
    // string compare.
    memset(buf, 'x', sizeof(buf));
    // Print returns the buffer it was given.
    EXPECT_EQ(pj_sockaddr_print(&addr, buf, c.size, c.flags), buf);
    EXPECT_STREQ(buf, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SockPrintTest, ::testing::Values(
    PrintCase{PJ_AF_INET, "127.0.0.1", 8100, 1, 64, "127.0.0.1:8100"},
    PrintCase{PJ_AF_INET, "127.0.0.1", 8100, 0, 64, "127.0.0.1"},
    PrintCase{PJ_AF_INET, "10.1.2.3", 40001, 3, 64, "10.1.2.3:40001"},
    PrintCase{PJ_AF_INET, "", 0, 1, 64, "0.0.0.0:0"},
    PrintCase{PJ_AF_INET, "192.168.100.200", 65535, 1, 10, "192.168.1"},
    PrintCase{PJ_AF_INET6, "::1", 5000, 3, 64, "[::1]:5000"},
    PrintCase{PJ_AF_INET6, "::1", 5000, 1, 64, "::1:5000"},
    PrintCase{PJ_AF_INET6, "fe80::1", 0, 2, 64, "[fe80::1]"}));

TEST(CoreSockTest, InitChecksFamilyAndResolves)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    pj_sockaddr addr;
    pj_str_t host = Str("127.0.0.1");
    // The unknown family 99 gives PJ_EAFNOTSUP.
    EXPECT_EQ(pj_sockaddr_init(99, &addr, &host, 1), PJ_EAFNOTSUP);
    // A name under the reserved .invalid domain cannot resolve, so the result is PJ_ERESOLVE.
    pj_str_t bad = Str("no-such-host.invalid");
    EXPECT_EQ(pj_sockaddr_init(pj_AF_INET(), &addr, &bad, 1), PJ_ERESOLVE);
    pj_str_t localhost = Str("localhost");
    ASSERT_EQ(pj_sockaddr_init(pj_AF_INET(), &addr, &localhost, 9), PJ_SUCCESS);
    // Only the top byte is checked, since localhost may resolve to any 127.x.y.z address.
    EXPECT_EQ(pj_ntohl(addr.ipv4.sin_addr.s_addr) >> 24, 127u);
    EXPECT_EQ(pj_sockaddr_get_port(&addr), 9);
    pj_shutdown();
}

TEST(CoreSockTest, AddressQueriesAndComparison)
{
    pj_sockaddr any, lo, lo2;
    pj_str_t h = Str("127.0.0.1");
    // A null host gives the any address, which has_addr reports as having no address.
    ASSERT_EQ(pj_sockaddr_init(pj_AF_INET(), &any, nullptr, 8100), PJ_SUCCESS);
    ASSERT_EQ(pj_sockaddr_init(pj_AF_INET(), &lo, &h, 8100), PJ_SUCCESS);
    EXPECT_FALSE(pj_sockaddr_has_addr(&any));
    EXPECT_TRUE(pj_sockaddr_has_addr(&lo));
    // For IPv4 the whole address is the size of pj_sockaddr_in, and the address part is 4 bytes.
    EXPECT_EQ(pj_sockaddr_get_len(&lo), sizeof(pj_sockaddr_in));
    EXPECT_EQ(pj_sockaddr_get_addr_len(&lo), 4u);
    EXPECT_EQ(pj_sockaddr_cmp(&lo, &lo), 0);
    EXPECT_NE(pj_sockaddr_cmp(&lo, &any), 0);

    pj_sockaddr_cp(&lo2, &lo);
    EXPECT_EQ(pj_sockaddr_cmp(&lo, &lo2), 0);
    ASSERT_EQ(pj_sockaddr_set_port(&lo2, 8101), PJ_SUCCESS);
    // Same address, ports 8100 and 8101, so lo compares lower.
    EXPECT_LT(pj_sockaddr_cmp(&lo, &lo2), 0);

    pj_in_addr a = pj_inet_addr2("1.2.3.4");
    EXPECT_EQ(pj_ntohl(a.s_addr), 0x01020304u);
    EXPECT_STREQ(pj_inet_ntoa(a), "1.2.3.4");
    pj_str_t bad = Str("1.2.3");
    pj_in_addr out;
    // The three-part text "1.2.3" is expected to be rejected, with aton returning 0.
    EXPECT_EQ(pj_inet_aton(&bad, &out), 0);

    // pj_sockaddr_in must match the system struct sockaddr_in in size and in the offset of the
    // port.
    EXPECT_EQ(sizeof(pj_sockaddr_in), sizeof(struct sockaddr_in));
    EXPECT_EQ(offsetof(pj_sockaddr_in, sin_port), offsetof(struct sockaddr_in, sin_port));
}

TEST(CoreSockTest, UdpSocketsSendAndReceiveOnLoopback)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    pj_sock_t rx, tx;
    ASSERT_EQ(pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &rx), PJ_SUCCESS);
    ASSERT_EQ(pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &tx), PJ_SUCCESS);
    ASSERT_EQ(pj_sock_bind_in(rx, 0x7F000001, 0), PJ_SUCCESS);
    pj_sockaddr bound;
    int len = sizeof(bound);
    ASSERT_EQ(pj_sock_getsockname(rx, &bound, &len), PJ_SUCCESS);
    EXPECT_NE(pj_sockaddr_get_port(&bound), 0);

    // Binding the same port again fails with the OS code.
    pj_sock_t clash;
    ASSERT_EQ(pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &clash), PJ_SUCCESS);
    // The clash is reported as the OS code EADDRINUSE wrapped by PJ_STATUS_FROM_OS.
    EXPECT_EQ(pj_sock_bind(clash, &bound, pj_sockaddr_get_len(&bound)), PJ_STATUS_FROM_OS(EADDRINUSE));
    pj_sock_close(clash);

    const char msg[] = "rtp";
    // size is in/out: the byte count to send goes in (4, terminator included), and the count sent
    // comes out.
    pj_ssize_t size = sizeof(msg);
    ASSERT_EQ(pj_sock_sendto(tx, msg, &size, 0, &bound, pj_sockaddr_get_len(&bound)), PJ_SUCCESS);
    char buf[16];
    size = sizeof(buf);
    pj_sockaddr from;
    int fromlen = sizeof(from);
    ASSERT_EQ(pj_sock_recvfrom(rx, buf, &size, 0, &from, &fromlen), PJ_SUCCESS);
    // The terminator was sent as well, so buf can be compared as a C string.
    EXPECT_EQ(size, static_cast<pj_ssize_t>(sizeof(msg)));
    EXPECT_STREQ(buf, "rtp");
    char text[64];
    EXPECT_STREQ(pj_sockaddr_print(&from, text, sizeof(text), 0), "127.0.0.1");
    pj_sock_close(rx);
    pj_sock_close(tx);
    pj_shutdown();
}

// True if some interface is up, IPv4 and not loopback. If getifaddrs fails, the answer is false.
bool HasNonLoopbackIpv4()
{
    struct ifaddrs *ifs = nullptr;
    if (getifaddrs(&ifs) != 0)
        return false;
    bool found = false;
    for (struct ifaddrs *it = ifs; it; it = it->ifa_next) {
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET && (it->ifa_flags & IFF_UP) &&
            !(it->ifa_flags & IFF_LOOPBACK))
            found = true;
    }
    freeifaddrs(ifs);
    return found;
}

TEST(CoreSockTest, HostIpPrefersARealInterfaceElseLoopback)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    pj_sockaddr addr;
    ASSERT_EQ(pj_gethostip(pj_AF_INET(), &addr), PJ_SUCCESS);
    EXPECT_EQ(addr.addr.sa_family, PJ_AF_INET);
    EXPECT_TRUE(pj_sockaddr_has_addr(&addr));
    bool loopback = (pj_ntohl(addr.ipv4.sin_addr.s_addr) >> 24) == 127;
    // What is expected depends on the machine: with a real interface the chosen address is not
    // 127.x; with none it is exactly 127.0.0.1.
    if (HasNonLoopbackIpv4())
        EXPECT_FALSE(loopback);
    else
        EXPECT_EQ(pj_ntohl(addr.ipv4.sin_addr.s_addr), 0x7F000001u);
    // The unknown family 12345 is refused.
    EXPECT_EQ(pj_gethostip(12345, &addr), PJ_EAFNOTSUP);
    pj_shutdown();
}

// Runs itself again in a network namespace that has only a loopback interface.
TEST(CoreSockTest, HostIpIsLoopbackWhereOnlyLoopbackExists)
{
    // Child branch: taken only with the environment variable set, that is, in the copy started
    // below inside the new namespace.
    if (getenv("PJSUB_LOOPBACK_ONLY_NETNS")) {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_sockaddr addr;
        ASSERT_EQ(pj_gethostip(pj_AF_INET(), &addr), PJ_SUCCESS);
        char text[64];
        EXPECT_STREQ(pj_sockaddr_print(&addr, text, sizeof(text), 0), "127.0.0.1");
        pj_shutdown();
        return;
    }
    // Checks that an unprivileged user and network namespace can be made here; if not, the test is
    // skipped.
    if (system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no unprivileged network namespaces here";
    char exe[4096];
    // readlink writes no terminator; reading one byte short leaves room for the one set on the
    // next line.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    // Runs this same binary again, filtered to this test, in a fresh network namespace, with the
    // variable choosing the child branch. Exit status 0 means the child's checks passed.
    std::string cmd = std::string("PJSUB_LOOPBACK_ONLY_NETNS=1 unshare -rn '") + exe +
                      "' --gtest_filter=CoreSockTest.HostIpIsLoopbackWhereOnlyLoopbackExists >/dev/null 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

} // namespace
