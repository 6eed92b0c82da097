// The rescue detector beside the echo filter on the offline echo scene.
#include "SBACP/tests/EchoHarness.h"
#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace SbacpTest;

TEST(Rescue, StartsWithTheForegroundInvalidAndNoPartFlags)
{
    C_SBACP aec;
    const C_RescueDetector& r = aec.GetCore()->m_echoCanceller.m_rescue;
    EXPECT_TRUE(r.m_foreTapsInvalid);
    EXPECT_FALSE(r.m_rescueFlag);
    EXPECT_EQ(r.m_rescueHighBand, 160);
    EXPECT_EQ(r.m_rescueNumParts, 6);
}

// The echo path changes under converged far-end speech: the rescue flag rises and the filter is
// back above 15 dB within 4 s.
TEST(Rescue, EchoPathChangeRaisesTheFlagAndSpeedsRecovery)
{
    Scene scene;
    scene.far = AfterSilence(SpeechLike(12 * 16000, 12000, 8));
    const size_t changeAt = 630; // frame at 6.3 s, the start of second 6 of the far-end signal
    scene.change = [&](size_t f, EchoPath& path) {
        if (f == changeAt)
            path.SetDelay(640 + 48, 11);
    };
    double recovery[2] = {0, 0};
    int flagged = 0;
    for (int withRescue = 1; withRescue >= 0; --withRescue) {
        SbacpCanceller sbacp;
        C_EchoCanceller& ec = sbacp.Aec().GetCore()->m_echoCanceller;
        ec.m_enable[C_EchoCanceller::kPostfilter] = false;
        ec.m_enable[C_EchoCanceller::kRescue] = withRescue != 0;
        Scene s = scene;
        int raised = 0, diverged = 0;
        s.change = [&](size_t f, EchoPath& path) {
            scene.change(f, path);
            raised += f >= changeAt && ec.m_rescueFlag;
            diverged += ec.m_filter.m_divergeFlag;
        };
        const auto sup = SuppressionPerSecond(RunScene(s, sbacp));
        std::printf("rescue %s: suppression per second (dB) %s; flag in %d frames after the change, "
                    "divergence resets %d\n",
                    withRescue ? "on " : "off", Figures(sup).c_str(), raised, diverged);
        recovery[withRescue] = sup[10];
        if (withRescue)
            flagged = raised;
    }
    // Without the detector its latch stays set, so the main filter resets at the lower divergence
    // threshold and hardly converges on speech; the figures above show it.
    EXPECT_GT(flagged, 0);
    EXPECT_GE(recovery[1], 15.0);
    EXPECT_GT(recovery[1], recovery[0]);
}

TEST(Rescue, FreezeReturnsThePartRatiosToOne)
{
    Scene scene;
    scene.far = AfterSilence(SpeechLike(4 * 16000, 12000, 9));
    SbacpCanceller sbacp;
    C_EchoCanceller& ec = sbacp.Aec().GetCore()->m_echoCanceller;
    scene.change = [&](size_t f, EchoPath&) {
        if (f == 250)
            ec.m_freeze = true;
    };
    RunScene(scene, sbacp);
    EXPECT_EQ(ec.m_rescue.m_rescueHighBand, 70);
    for (int p = 0; p < C_RescueDetector::kParts; ++p)
        EXPECT_FLOAT_EQ(ec.m_rescue.m_rescuePartRatio[p], 1.0f) << "part " << p;
    EXPECT_FALSE(ec.m_rescueFlag);
}

} // namespace
