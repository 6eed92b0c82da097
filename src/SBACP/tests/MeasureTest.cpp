// The ping-delay and clock-skew test modes on the offline echo scene.
#include "SBACP/tests/EchoHarness.h"
#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace SbacpTest;

// delayMs is the echo path's bulk delay, 16 samples per ms at 16 kHz; rangeMaxFrames goes into the
// ping detector's m_delayMax; timeout tells which result is expected.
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
    // The far end is silent, so the only signal reaching the echo path is what the canceller plays
    // itself in test mode 5.
    scene.far.assign(5 * 16000, 0.0f);
    scene.bulkDelay = c.delayMs * 16;
    SbacpCanceller sbacp;
    C_SBACPCore& core = *sbacp.Aec().GetCore();
    core.m_pingDelay.m_delayMax = c.rangeMaxFrames;
    core.SetTestMode(5);
    int detections = 0;
    // The detector flag is read before each frame, so `detections` counts the frames in which it
    // was set.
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
        // A tolerance of 160 samples is one 10 ms frame.
        EXPECT_NEAR(sbacp.Aec().GetPingDelay(), c.delayMs * 16, 160);
        EXPECT_GT(detections, 0);
        EXPECT_FALSE(sbacp.Aec().GetPingTimeout());
    }
}

// 1200 ms is 120 frames, inside a range of 160 frames but beyond one of 50, where a time-out is
// expected instead.
INSTANTIATE_TEST_SUITE_P(Delays, Ping,
                         ::testing::Values(PingCase{50, 160, false}, PingCase{300, 160, false},
                                           PingCase{1200, 160, false}, PingCase{1200, 50, true}),
                         [](const auto& info) { return std::to_string(info.index); });

// hz is the tone frequency given to SetFrequency; ppm is the clock skew applied in the echo path.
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
    // GetClockSkewDelta is a ratio, and multiplying by 1e6 gives ppm.
    const double ppm = sbacp.Aec().GetClockSkewDelta() * 1e6;
    std::printf("tone %.0f Hz (bin %d), skew %+.0f ppm: measured %+.1f ppm (goal within 10 %% or 20 ppm), %d "
                "updates\n",
                c.hz, core.m_clockSkew.m_bin, c.ppm, ppm, updates);
    EXPECT_GT(updates, 0);
    // The tolerance is the larger of 20 ppm and 10 %; for 200 ppm both give 20.
    EXPECT_NEAR(ppm, c.ppm, std::max(20.0, 0.1 * std::fabs(c.ppm)));
}

// Bin 81 is odd: its tone turns by half a turn each frame, which is no skew.
INSTANTIATE_TEST_SUITE_P(Skews, ClockSkew,
                         ::testing::Values(SkewCase{4000, 200}, SkewCase{4000, -200}, SkewCase{4050, 0},
                                           SkewCase{4050, 200}, SkewCase{8000, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

} // namespace

namespace {

class SkewedPath : public ::testing::TestWithParam<double> {};

// A path resampled by +-100 ppm for 60 s (40 s in the unoptimised build, to stay well inside its
// time-out on a loaded machine): 20 dB from 5 s on in every second.
#ifdef NDEBUG
const size_t kSkewSeconds = 60;
#else
// Unoptimised builds run 40 seconds of far-end speech instead of 60.
const size_t kSkewSeconds = 40;
#endif

// The TX equaliser and AGC are off, so only the filter and post-filter set the suppression. Each
// second from the fifth on must reach 20 dB; AEC3's worst second is only printed.
TEST_P(SkewedPath, KeepsSuppressing)
{
    Scene scene;
    scene.far = AfterSilence(SpeechLike(kSkewSeconds * 16000, 12000, 41));
    scene.skewPpm = GetParam();
    SbacpCanceller sbacp;
    C_EchoCanceller& ec = sbacp.Aec().GetCore()->m_echoCanceller;
    ec.m_enable[C_EchoCanceller::kTxEq] = false;
    ec.m_enable[C_EchoCanceller::kTxAgc] = false;
    const auto sup = SuppressionPerSecond(RunScene(scene, sbacp));
    Aec3Canceller aec3;
    const auto peer = SuppressionPerSecond(RunScene(scene, aec3));
    double worst = 1e9, peerWorst = 1e9;
    for (size_t s = 5; s < sup.size(); ++s) {
        worst = std::min(worst, sup[s]);
        peerWorst = std::min(peerWorst, peer[s]);
    }
    std::printf("skew %+.0f ppm over %zu s: worst second from 5 s on %.1f dB (goal 20), AEC3 %.1f dB; audio delay "
                "%d samples\n  SBACP: %s\n  AEC3:  %s\n",
                GetParam(), kSkewSeconds, worst, peerWorst, sbacp.Aec().GetAudioDelay(), Figures(sup).c_str(), Figures(peer).c_str());
    EXPECT_GE(worst, 20.0);
}

// Parameter 100 is named "plus" and -100 "minus", by instantiation index.
INSTANTIATE_TEST_SUITE_P(Ppm, SkewedPath, ::testing::Values(100.0, -100.0),
                         [](const auto& info) { return info.index == 0 ? std::string("plus") : std::string("minus"); });

} // namespace
