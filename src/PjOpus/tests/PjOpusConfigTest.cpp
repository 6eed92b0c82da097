#include "PjOpus/OpusCodecConfig.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/MapExtract.h"

#include <gtest/gtest.h>

namespace {

using PjOpus::OpusCodecConfig;

TEST(OpusCodecConfig, EmptyMapGivesTheDefaults)
{
    const OpusCodecConfig c = OpusCodecConfig::Parse({});
    EXPECT_FALSE(c.m_legacy);
    EXPECT_TRUE(c.m_fecEnabled);
    EXPECT_EQ(c.m_fecLoss, 15);
    EXPECT_EQ(c.m_jbWrapPreCache, 2);
    EXPECT_EQ(c.m_jbWrapLostN, 0);
    EXPECT_FALSE(c.m_tracing);
    EXPECT_FALSE(c.m_cbr);
    EXPECT_EQ(c.m_encBitrate, 32000);
    EXPECT_EQ(c.m_maxBitrate, 40000);
    EXPECT_EQ(c.m_fecTuneIntervalMs, 22000);
    EXPECT_EQ(c.m_fecTuneMinLoss, 0);
    EXPECT_EQ(c.m_fecTuneMaxLoss, 40);
    EXPECT_EQ(c.m_vbrDebugValue, -1);
    EXPECT_TRUE(c.m_vbrOutbound);
    EXPECT_TRUE(c.m_vbrInbound);
}

struct OptionCase {
    const char* m_key;
    const char* m_value;
    bool (*m_check)(const OpusCodecConfig&);
};

class OpusCodecOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OpusCodecOption, ChangesItsField)
{
    const OptionCase& c = GetParam();
    EXPECT_TRUE(c.m_check(OpusCodecConfig::Parse({{c.m_key, c.m_value}}))) << c.m_key << " = " << c.m_value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpusCodecOption,
    ::testing::Values(
        OptionCase{"FecLoss", "-1", [](const OpusCodecConfig& c) { return !c.m_fecEnabled && c.m_fecLoss == -1; }},
        OptionCase{"FecLoss", "0", [](const OpusCodecConfig& c) { return c.m_fecEnabled && c.m_fecLoss == 0; }},
        OptionCase{"legacy", "1", [](const OpusCodecConfig& c) { return c.m_legacy; }},
        OptionCase{"tracing", "True", [](const OpusCodecConfig& c) { return c.m_tracing; }},
        OptionCase{"tracing", "t", [](const OpusCodecConfig& c) { return c.m_tracing; }},
        OptionCase{"Tracing", "1", [](const OpusCodecConfig& c) { return !c.m_tracing; }},
        OptionCase{"JbWrapPreCache", "0", [](const OpusCodecConfig& c) { return c.m_jbWrapPreCache == 0; }},
        OptionCase{"JbWrapLostN", "3", [](const OpusCodecConfig& c) { return c.m_jbWrapLostN == 3; }},
        OptionCase{"CBR", "true", [](const OpusCodecConfig& c) { return c.m_cbr; }},
        OptionCase{"EncBitrate", "+64000", [](const OpusCodecConfig& c) { return c.m_encBitrate == 64000; }},
        OptionCase{"MaxBitrate", "80000", [](const OpusCodecConfig& c) { return c.m_maxBitrate == 80000; }},
        OptionCase{"FecTuneMinLoss", "50",
                   [](const OpusCodecConfig& c) { return c.m_fecTuneMinLoss == 50 && c.m_fecTuneMaxLoss == 40; }},
        OptionCase{"FecTuneIntervalMs", "1000", [](const OpusCodecConfig& c) { return c.m_fecTuneIntervalMs == 1000; }},
        OptionCase{"VbrOutbound", "F", [](const OpusCodecConfig& c) { return !c.m_vbrOutbound; }},
        OptionCase{"unknown", "whatever", [](const OpusCodecConfig& c) { return c.m_encBitrate == 32000; }}));

TEST(OpusCodecConfigDeathTest, ValueThatDoesNotConvertEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fatal end of an assertion, not the exit that follows the statement.
    EXPECT_EXIT((OpusCodecConfig::Parse({{"tracing", "yes"}}), std::exit(3)), PlatformTest::FatalEnd(),
                "Exception for value 'yes' ");
    EXPECT_EXIT((OpusCodecConfig::Parse({{"FecLoss", "1 5"}}), std::exit(3)), PlatformTest::FatalEnd(),
                "Exception for value '1 5' ");
}

TEST(MapExtract, WithoutStrictABadValueGivesNothing)
{
    const std::map<std::string, std::string> m{{"a", "12"}, {"b", "x"}};
    EXPECT_EQ(*Utils::Extract<int>(m, "a", false), 12);
    EXPECT_FALSE(Utils::Extract<int>(m, "b", false));
    EXPECT_FALSE(Utils::Extract<bool>(m, "missing", true));
}

}  // namespace
