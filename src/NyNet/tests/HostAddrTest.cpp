#include <gtest/gtest.h>

#include <string>

#include "ESS/Exception.h"
#include "ESS/tests/AssertionDeath.h"
#include "NyNet/HostAddr.h"
#include "NyNet/HostAddr2BoostEndpoint.h"
#include "Utils/TextEncodings.h"

namespace NyNetTest {
namespace {

using NyNet::HostAddr;
namespace ip = boost::asio::ip;

struct ParseCase {
    const char* name;
    const char* text;
    std::int32_t port;
    const char* host;
    const char* service;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class HostAddrParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HostAddrParseTest, SplitsServiceAndHost)
{
    const ParseCase& c = GetParam();
    const HostAddr addr(c.text, c.port);
    EXPECT_EQ(addr.Host(), c.host);
    EXPECT_EQ(addr.Service(), c.service);
    EXPECT_EQ(addr.Port(), c.port);
    EXPECT_FALSE(addr.IsEmpty());
    EXPECT_TRUE(addr.IsConsistent());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostAddrParseTest,
    ::testing::Values(ParseCase{"Ipv4AtTopPort", "10.0.0.1", 65535, "10.0.0.1", ""},
                      ParseCase{"Ipv6", "::1", 80, "::1", ""},
                      ParseCase{"Name", "gateway", 0, "gateway", ""},
                      ParseCase{"LeadingSeparator", "://gateway", 1, "gateway", ""},
                      ParseCase{"TrailingSeparator", "svc://", 1, "svc", ""},
                      ParseCase{"ServiceWithPortZero", "svc://gateway", 0, "gateway", "svc"},
                      ParseCase{"ServiceWithPortOutOfRange", "svc://gateway", 70000, "gateway", "svc"},
                      ParseCase{"DoubledSeparator", "svc://://gateway", 5, "gateway", "svc"},
                      ParseCase{"TextTakenAsItIs", " a b:99 ", 5, " a b:99 ", ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

struct BadTextCase {
    const char* name;
    const char* text;
};

void PrintTo(const BadTextCase& c, std::ostream* os) { *os << c.name; }

class HostAddrBadTextTest : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(HostAddrBadTextTest, ThrowsWithTheText)
{
    const std::string text = GetParam().text;
    try {
        HostAddr addr(text, 1);
        FAIL() << "no exception";
    } catch (const ESS::Exception& e) {
        EXPECT_EQ(Utils::UnicodeToUtf8(e.Message()), text + " is an incorrect address");
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, HostAddrBadTextTest,
                         ::testing::Values(BadTextCase{"Empty", ""}, BadTextCase{"OnlySeparator", "://"},
                                           BadTextCase{"OnlySeparators", "://://"},
                                           BadTextCase{"ThreePieces", "a://b://c"}),
                         [](const ::testing::TestParamInfo<BadTextCase>& info) { return std::string(info.param.name); });

TEST(HostAddrTest, DefaultIsTheEmptyAddress)
{
    const HostAddr addr;
    EXPECT_TRUE(addr.IsEmpty());
    EXPECT_TRUE(addr.IsConsistent());
    EXPECT_EQ(addr.Port(), -1);
}

TEST(HostAddrTest, SpecialHostsGiveTheirTexts)
{
    EXPECT_EQ(HostAddr(HostAddr::shLocalhost, 1).Host(), "127.0.0.1");
    EXPECT_EQ(HostAddr(HostAddr::shLocalhostV6, 1).Host(), "::1");
    EXPECT_EQ(HostAddr(HostAddr::shBroadcast, 1).Host(), "255.255.255.255");
    EXPECT_EQ(HostAddr(HostAddr::shAny, 0).Host(), "0.0.0.0");
    EXPECT_EQ(HostAddr(HostAddr::shAnyV6, 0).Host(), "::");
}

TEST(HostAddrTest, FromAsioAddressTakesItsStandardText)
{
    EXPECT_EQ(HostAddr(ip::make_address("192.168.1.20"), 5060).Host(), "192.168.1.20");
    // The scope id in the system's text form (an interface name here).
    EXPECT_EQ(HostAddr(ip::make_address("fe80::1%1"), 5060).Host().rfind("fe80::1%", 0), 0u);
    EXPECT_EQ(HostAddr(ip::make_address("::1"), 1).Host(), "::1");
}

TEST(HostAddrTest, EndpointOfALiteralWithoutResolution)
{
    ip::tcp::endpoint tcp;
    ASSERT_TRUE(NyNet::TryConvertTcpEndPoint(HostAddr("::1", 80), tcp));
    EXPECT_TRUE(tcp.address().is_v6());
    EXPECT_EQ(tcp.port(), 80);

    ip::udp::endpoint udp;
    ASSERT_TRUE(NyNet::TryConvertUdpEndPoint(HostAddr(HostAddr::shLocalhost, 65535), udp));
    EXPECT_EQ(udp, ip::udp::endpoint(ip::make_address("127.0.0.1"), 65535));
}

TEST(HostAddrTest, NamesAndServicesNeedResolutionAndLeaveTheEndpoint)
{
    const ip::tcp::endpoint before(ip::make_address("1.2.3.4"), 9);
    ip::tcp::endpoint ep = before;
    EXPECT_FALSE(NyNet::TryConvertTcpEndPoint(HostAddr("gateway", 80), ep));
    EXPECT_EQ(ep, before);
    EXPECT_FALSE(NyNet::TryConvertTcpEndPoint(HostAddr("svc://10.0.0.1", 80), ep));
    EXPECT_EQ(ep, before);
}

TEST(HostAddrTest, ResolutionAsksServiceOrDecimalPort)
{
    EXPECT_EQ(HostAddr("gateway", 8080).ResolveService(), "8080");
    EXPECT_EQ(HostAddr("http://gateway", 8080).ResolveService(), "http");
}

struct Misuse {
    const char* name;
    void (*misuse)();
    const char* message;
};

void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class HostAddrContractTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(HostAddrContractTest, FailsTheAssertion)
{
    EXPECT_ASSERTION_PREFIX(GetParam().misuse(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostAddrContractTest,
    ::testing::Values(
        Misuse{"PortAboveRange", [] { HostAddr a("10.0.0.1", 65536); }, "IsConsistent()"},
        Misuse{"NoPort", [] { HostAddr a("10.0.0.1", -1); }, "IsConsistent()"},
        Misuse{"ServiceWithoutPort", [] { HostAddr a("svc://gateway", -1); }, "IsConsistent()"},
        Misuse{"WrongSpecialHost", [] { HostAddr a(static_cast<HostAddr::SpecHost>(5), 0); }, "Wrong enum"},
        Misuse{"EndpointOfEmpty",
               [] {
                   ip::tcp::endpoint ep;
                   NyNet::TryConvertTcpEndPoint(HostAddr(), ep);
               },
               "!addr.IsEmpty()"}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace NyNetTest
