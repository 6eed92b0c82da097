// The adaptive bulk-delay estimator on the offline echo scene.
#include "SBACP/tests/EchoHarness.h"
#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace SbacpTest;

// The bulk delay jumps from 40 to 150 ms and back under far-end speech: 20 dB again within 3 s
// of each jump, and the reported delay follows.
TEST(AdaptDelay, FollowsDelayJumps)
{
    // 18 s of speech-like far-end signal at 16 kHz (288000 samples, 1800 frames of 160), passed
    // through AfterSilence.
    Scene scene;
    scene.far = AfterSilence(SpeechLike(18 * 16000, 12000, 31));
    const size_t up = 630, down = 1230; // frames: 6.3 s and 12.3 s
    std::vector<int> reported;
    SbacpCanceller sbacp;
    C_EchoCanceller& ec = sbacp.Aec().GetCore()->m_echoCanceller;
    // The TX equalizer and TX AGC are off, so output gain stages don't change the level that the
    // per-second suppression compares against the echo.
    ec.m_enable[C_EchoCanceller::kTxEq] = false;
    ec.m_enable[C_EchoCanceller::kTxAgc] = false;
    // Called once per frame. At frame 630 the echo path's delay becomes 2400 samples (150 ms at 16
    // kHz), and at frame 1230 it returns to 640 (40 ms). The canceller's reported delay is
    // recorded on the frame before each jump and on the last frame, so reported holds three values
    // in that order.
    scene.change = [&](size_t f, EchoPath& path) {
        if (f == up)
            path.SetDelay(2400);
        if (f == down)
            path.SetDelay(640);
        if (f == up - 1 || f == down - 1 || f + 1 == scene.far.size() / 160)
            reported.push_back(sbacp.Aec().GetAudioDelay());
    };
    const auto sup = SuppressionPerSecond(RunScene(scene, sbacp));
    // The AEC3 run repeats the same jumps but records nothing, because the first callback reads
    // the SBACP instance's delay.
    Scene peerScene = scene;
    peerScene.change = [&](size_t f, EchoPath& path) {
        if (f == up)
            path.SetDelay(2400);
        if (f == down)
            path.SetDelay(640);
    };
    Aec3Canceller aec3;
    const auto peer = SuppressionPerSecond(RunScene(peerScene, aec3));
    std::printf("suppression per second (dB), jumps at 6.3 s and 12.3 s, goal 20 from 3 s after each:\n"
                "  SBACP: %s\n  AEC3:  %s\n  audio delay before the jumps and at the end: %d, %d, %d samples "
                "(goal 640, 2400, 640 +- 320)\n",
                Figures(sup).c_str(), Figures(peer).c_str(), reported[0], reported[1], reported[2]);
    // Indices are seconds of output: 3 to 5 come before the first jump, and 10, 11 and 16, 17
    // start about 3 s after the jumps at 6.3 s and 12.3 s.
    for (size_t s : {3, 4, 5, 10, 11, 16, 17})
        EXPECT_GE(sup[s], 20.0) << "second " << s;
    EXPECT_NEAR(reported[0], 640, 320);
    EXPECT_NEAR(reported[1], 2400, 320);
    EXPECT_NEAR(reported[2], 640, 320);
}

// Mode 0 freezes the estimator and mode 1 clears its enable flag. Either way a 1600-sample (100
// ms) bulk delay must leave the delay block at 0 and never raise the update flag.
TEST(AdaptDelay, FrozenOrOffTheDelayStays)
{
    for (int mode = 0; mode < 2; ++mode) {
        Scene scene;
        scene.far = AfterSilence(SpeechLike(4 * 16000, 12000, 32));
        scene.bulkDelay = 1600;
        SbacpCanceller sbacp;
        C_SBACPCore& core = *sbacp.Aec().GetCore();
        if (mode == 0)
            core.m_adaptDelay.m_freeze = true;
        else
            core.m_echoCanceller.m_enable[C_EchoCanceller::kAdaptDelay] = false;
        bool update = false;
        // The flag is OR-ed over every frame, so a single frame with an update fails the test.
        scene.change = [&](size_t, EchoPath&) { update = update || core.m_adaptDelay.m_delayUpdate; };
        RunScene(scene, sbacp);
        EXPECT_EQ(core.m_adaptDelay.m_delayBlock, 0) << (mode == 0 ? "frozen" : "off");
        EXPECT_FALSE(update);
    }
}

} // namespace
