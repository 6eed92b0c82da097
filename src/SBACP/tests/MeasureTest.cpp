// The ping-delay and clock-skew test modes on the offline echo scene.
#include "SBACP/tests/EchoHarness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace SbacpTest;

struct PingCase {
    int delayMs;
    int rangeMaxFrames;
    bool timeout;
};

class Ping : public ::testing::TestWithParam<PingCase> {};

TEST_P(Ping, MeasuresTheLoopDelay)
{
    const auto& c = GetParam();
    Scene scene;
    scene.far.assign(5 * 16000, 0.0f);
    scene.bulkDelay = c.delayMs * 16;
    SbacpCanceller sbacp;
    C_SBACPCore& core = *sbacp.Aec().GetCore();
    core.m_pingDelay.m_delayMax = c.rangeMaxFrames;
    core.SetTestMode(5);
    int detections = 0;
    scene.change = [&](size_t, EchoPath&) { detections += core.m_pingDelay.m_detect; };
    RunScene(scene, sbacp);
    std::printf("ping over %d ms (range up to %d frames): %d samples (goal %d +- 160), detected %d times, "
                "time-out %d\n",
                c.delayMs, c.rangeMaxFrames, sbacp.Aec().GetPingDelay(), c.delayMs * 16, detections,
                sbacp.Aec().GetPingTimeout());
    if (c.timeout) {
        // The echo of one ping may still be taken for the next one's: the range decides.
        EXPECT_TRUE(sbacp.Aec().GetPingTimeout());
    } else {
        EXPECT_NEAR(sbacp.Aec().GetPingDelay(), c.delayMs * 16, 160);
        EXPECT_GT(detections, 0);
        EXPECT_FALSE(sbacp.Aec().GetPingTimeout());
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, Ping,
                         ::testing::Values(PingCase{50, 160, false}, PingCase{300, 160, false},
                                           PingCase{1200, 160, false}, PingCase{1200, 50, true}),
                         [](const auto& info) { return std::to_string(info.index); });

struct SkewCase {
    float hz;
    double ppm;
};

class ClockSkew : public ::testing::TestWithParam<SkewCase> {};

TEST_P(ClockSkew, ReportsTheRateDifference)
{
    const auto& c = GetParam();
    Scene scene;
    scene.far.assign(6 * 16000, 0.0f);
    scene.skewPpm = c.ppm;
    SbacpCanceller sbacp;
    C_SBACPCore& core = *sbacp.Aec().GetCore();
    core.m_clockSkew.SetFrequency(c.hz);
    core.SetTestMode(6);
    int updates = 0;
    scene.change = [&](size_t, EchoPath&) { updates += core.m_clockSkew.m_update; };
    RunScene(scene, sbacp);
    const double ppm = sbacp.Aec().GetClockSkewDelta() * 1e6;
    std::printf("tone %.0f Hz (bin %d), skew %+.0f ppm: measured %+.1f ppm (goal within 10 %% or 20 ppm), %d "
                "updates\n",
                c.hz, core.m_clockSkew.m_bin, c.ppm, ppm, updates);
    EXPECT_GT(updates, 0);
    EXPECT_NEAR(ppm, c.ppm, std::max(20.0, 0.1 * std::fabs(c.ppm)));
}

// Bin 81 is odd: its tone turns by half a turn each frame, which is no skew.
INSTANTIATE_TEST_SUITE_P(Skews, ClockSkew,
                         ::testing::Values(SkewCase{4000, 200}, SkewCase{4000, -200}, SkewCase{4050, 0},
                                           SkewCase{4050, 200}, SkewCase{8000, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

} // namespace
