/*
 * Checks that a driver profile built from a configuration holds the expected switches and derived
 * values, and that CheckConfig rejects bad settings with a readable message. Each case must first
 * pass CheckConfig, then MakeProfile's fields and derived values are compared, along with fixed
 * defaults such as the 30000 ms stop wait.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PjsAudioDev/PjDrvCtrlProfile.h"

namespace {

using namespace PjsAudioDev;

struct ProfileCase {
    const char* name;
    ProfileConfig config;
    bool aecEnabled;
    int aecDelayMaxMs;
    bool useWebRtc;
    bool agcEnabled;
    int agcMinLevelPerc;
    unsigned aecDelayMaxSamples;
    int agcMinLevel;
};

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class DrvProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(DrvProfileTest, FollowsTheConfiguration)
{
    const ProfileCase& c = GetParam();
    ASSERT_EQ(CheckConfig(c.config), std::nullopt);
    // No mic-issue callback is given.
    const PjDrvCtrlProfileImpl p = MakeProfile(c.config, {});
    EXPECT_EQ(p.m_aecEnabled, c.aecEnabled);
    EXPECT_EQ(p.m_aecDelayMaxMs, c.aecDelayMaxMs);
    EXPECT_EQ(p.m_useWebRtcAec, c.useWebRtc);
    EXPECT_EQ(p.m_agcEnabled, c.agcEnabled);
    EXPECT_EQ(p.m_agcMinLevelPerc, c.agcMinLevelPerc);
    // Samples are rate × ms / 1000: 48000 × 320 / 1000 = 15360, 16000 × 200 / 1000 = 3200, 32000 ×
    // 320 / 1000 = 10240. The value is 0 when AEC is off. AgcMinLevel equals the percentage only
    // when both AEC and AGC are on, and is 0 otherwise.
    EXPECT_EQ(p.AecDelayMaxSamples(), c.aecDelayMaxSamples);
    EXPECT_EQ(p.AgcMinLevel(), c.agcMinLevel);
    EXPECT_EQ(p.m_stopWaitMs, 30000);
    EXPECT_FALSE(p.NoCalls());
    EXPECT_FALSE(p.m_micLevelTracking);
    EXPECT_TRUE(p.m_micLevelNotification);
}

ProfileConfig Config(unsigned rate, int delay, int agc, const char* aec)
{
    ProfileConfig c;
    c.m_preferredSampleRate = rate;
    c.m_aecAudioDelayMaxMs = delay;
    c.m_agcMinLevelPerc = agc;
    c.m_aecType = aec;
    return c;
}

// A zero delay turns AEC off yet m_aecDelayMaxMs still reads 320; a zero AGC percentage turns AGC
// off yet the percentage reads 5. SBACP is kept at 16000 Hz, while at 32000 the profile uses
// WebRTC.
INSTANTIATE_TEST_SUITE_P(
    Configs, DrvProfileTest,
    ::testing::Values(ProfileCase{"Defaults", ProfileConfig{}, true, 320, true, true, 5, 15360, 5},
                      ProfileCase{"NoAec", Config(48000, 0, 5, "WebRTC"), false, 320, true, true, 5, 0, 0},
                      ProfileCase{"NoAgc", Config(48000, 320, 0, "WebRTC"), true, 320, true, false, 5, 15360, 0},
                      ProfileCase{"SbacpAt16k", Config(16000, 200, 30, "SBACP"), true, 200, false, true, 30, 3200, 30},
                      ProfileCase{"SbacpAt32kIsWebRtc", Config(32000, 320, 5, "SBACP"), true, 320, true, true, 5, 10240, 5},
                      ProfileCase{"WebRtcAt16k", Config(16000, 320, 100, "WebRTC"), true, 320, true, true, 100, 5120, 100}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(DrvProfileConfigTest, RefusesWhatTheProfileWouldAssertOn)
{
    EXPECT_EQ(CheckConfig(Config(48000, 320, 101, "WebRTC")), "AgcMinLevelPerc=101 is above 100");
    EXPECT_EQ(CheckConfig(Config(44100, 320, 5, "WebRTC")), "PreferredSampleRate=44100 is none of 16000, 32000, 48000");
    EXPECT_EQ(CheckConfig(Config(4294967295u, 320, 5, "WebRTC")),
              "PreferredSampleRate=4294967295 is none of 16000, 32000, 48000");
    EXPECT_EQ(CheckConfig(Config(48000, 320, 5, "webrtc")), "AecType=webrtc is neither SBACP nor WebRTC");
    EXPECT_EQ(CheckConfig(Config(48000, 320, 5, "")), "AecType= is neither SBACP nor WebRTC");
    // A negative delay and a negative percentage pass the check. As the lowercase case above
    // shows, the AEC name is matched case-sensitively.
    EXPECT_EQ(CheckConfig(Config(16000, -5, -5, "SBACP")), std::nullopt);
}

}  // namespace
