#include "ESS/ToWide.h"
#include "NyLogV2/Udp/LogUdpOutput.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using NyLogV2Test::CaptureAll;
using NyLogV2Test::Matching;

// A loopback UDP receiver on a port the system chooses.
class Receiver {
public:
    Receiver() : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Receiver() { ::close(m_fd); }

    std::string Destination() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The next datagram, or nothing within the time.
    std::optional<std::string> Next(int timeoutMs = 20000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) {
            return std::nullopt;
        }
        char buffer[2048];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        return std::string(buffer, static_cast<std::size_t>(n));
    }

private:
    int m_fd;
    int m_port = 0;
};

struct CutCase {
    std::size_t bytes;
    std::vector<std::size_t> sizes;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.bytes << "Bytes";
}

class UdpCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(UdpCutTest, CutsAt512BytesWithMarker)
{
    Receiver receiver;
    NyLogV2::LogUdpOutput output(receiver.Destination());
    output.Write(std::wstring(GetParam().bytes, L'x'));
    output.Write(L"end");
    for (std::size_t size : GetParam().sizes) {
        const auto datagram = receiver.Next();
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->size(), size);
        if (size == 517) {
            EXPECT_EQ(datagram->substr(512), "[...]");
        }
    }
    EXPECT_EQ(receiver.Next(), "end");
}

INSTANTIATE_TEST_SUITE_P(Sizes, UdpCutTest,
                         ::testing::Values(CutCase{512, {512}}, CutCase{513, {517, 1}}, CutCase{1024, {517, 512}},
                                           CutCase{0, {}}, CutCase{1, {1}}));

TEST(UdpOutputTest, CharacterAcrossTheBoundaryIsSplit)
{
    Receiver receiver;
    NyLogV2::LogUdpOutput output(receiver.Destination());
    output.Write(std::wstring(511, L'x') + L"\u00e4");
    const auto first = receiver.Next();
    const auto second = receiver.Next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, std::string(511, 'x') + "\xC3" + "[...]");
    EXPECT_EQ(*second, "\xA4");
}

TEST(UdpOutputTest, DisabledSendsNothing)
{
    Receiver receiver;
    NyLogV2::LogUdpOutput output(receiver.Destination());
    EXPECT_TRUE(output.SetEnabled(false));
    output.Write(L"hidden");
    NyLogV2::detail::DrainForTest(output);  // dropped on the output's thread while disabled
    EXPECT_EQ(output.Describe(), NyLogV2Test::Widen(receiver.Destination() + " disabled ok"));
    EXPECT_FALSE(output.SetEnabled(true));
    output.Write(L"shown");
    EXPECT_EQ(receiver.Next(), "shown");
    EXPECT_EQ(output.Describe(), NyLogV2Test::Widen(receiver.Destination() + " enabled ok"));
}

struct BadDestination {
    std::string destination;
    std::string error;  // a part of the record's text
};

void PrintTo(const BadDestination& d, std::ostream* os)
{
    *os << "'" << d.destination << "'";
}

class UdpBadDestinationTest : public ::testing::TestWithParam<BadDestination> {};

TEST_P(UdpBadDestinationTest, BlocksWithOneRecord)
{
    auto capture = CaptureAll();
    {
        NyLogV2::LogUdpOutput output(GetParam().destination);
        output.Write(L"one");
        output.Write(L"two");
        EXPECT_TRUE(NyLogV2Test::WaitForTrue([&] { return output.Describe().find(L"blocked") != std::wstring::npos; }));
        EXPECT_EQ(output.Describe(), NyLogV2Test::Widen(GetParam().destination + " enabled blocked"));
    }
    const auto errors = Matching(*capture, L"R|LogError|UDP device error '");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(NyLogV2Test::Widen(GetParam().error)), std::wstring::npos) << ESS::ToUtf8(errors[0]);
}

INSTANTIATE_TEST_SUITE_P(Destinations, UdpBadDestinationTest,
                         ::testing::Values(BadDestination{"no-such-host.invalid:5140", "Cannot resolve DNS name"},
                                           BadDestination{"127.0.0.1", "no port"},
                                           BadDestination{":5140", "no host"},
                                           BadDestination{"127.0.0.1:port", "Can't cast"},
                                           BadDestination{"127.0.0.1:70000", "bad port 70000"}));

}  // namespace
