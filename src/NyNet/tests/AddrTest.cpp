#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "ESS/Exception.h"
#include "NyNet/Addr.h"
#include "Utils/LexicalCast.h"

namespace NyNetTest {
namespace {

struct SplitCase {
    const char* name;
    const char* text;
    const char* defaultHost;
    const char* host;
    int port;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class AddrSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AddrSplitTest, SplitsAtTheFirstColon)
{
    const SplitCase& c = GetParam();
    const NyNet::Addr addr(c.text, c.defaultHost);
    EXPECT_EQ(addr.host, c.host);
    EXPECT_EQ(addr.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AddrSplitTest,
    ::testing::Values(SplitCase{"HostAndPort", "127.0.0.1:5000", "", "127.0.0.1", 5000},
                      SplitCase{"DefaultHostUnused", "gateway:80", "localhost", "gateway", 80},
                      SplitCase{"EmptyHost", ":5000", "", "", 5000},
                      SplitCase{"PortOnlyTakesTheDefaultHost", "5000", "localhost", "localhost", 5000},
                      // Neither the host nor the port range is the text's business.
                      SplitCase{"PortOutOfRangeKept", "h:70000", "", "h", 70000},
                      SplitCase{"NegativePortKept", "h:-1", "", "h", -1}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(AddrTest, PortOnlyWithoutDefaultHostIsRefused)
{
    try {
        NyNet::Addr("5000", "");
        FAIL() << "no exception";
    } catch (const ESS::Exception& e) {
        EXPECT_EQ(e.Message(), L"Default IP is empty for 5000");
    }
}

struct BadPortCase {
    const char* name;
    const char* text;
};

void PrintTo(const BadPortCase& c, std::ostream* os) { *os << c.name; }

class AddrBadPortTest : public ::testing::TestWithParam<BadPortCase> {};

TEST_P(AddrBadPortTest, RaisesTheConversionError)
{
    EXPECT_THROW(NyNet::Addr(GetParam().text, "localhost"), BadLexicalCast);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddrBadPortTest,
                         ::testing::Values(BadPortCase{"EmptyPort", "h:"}, BadPortCase{"SecondColon", "h:1:2"},
                                           BadPortCase{"Name", "h:port"}, BadPortCase{"PortOnlyNotANumber", "port"}),
                         [](const ::testing::TestParamInfo<BadPortCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace NyNetTest
