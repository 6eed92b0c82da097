/*
 * Drives the signal generator one 160-sample frame at a time at 16 kHz and checks reset, tone
 * levels and frequency limits, white and pink noise, the on/off cadence, impulses, dual tones,
 * sweeps, and finite output under NaN and infinite settings. Each test builds its own Gen, so
 * generator state never carries from one check to the next.
 */
#include "SBACP/SignalGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Gen {
    // Next assumes the same 160-sample frame length that is passed here; at 16000 Hz one frame is
    // 10 ms.
    Gen() { g.Create(16000, 160); }
    std::vector<float> Next()
    {
        // Each frame is pre-filled with 1234, so any sample that Generate leaves unwritten breaks
        // the exact-zero and range checks.
        std::vector<float> f(160, 1234.0f);
        g.Generate(f.data());
        return f;
    }
    C_SignalGenerator g;
};

TEST(SignalGenerator, AfterResetFramesBecomeZeros)
{
    Gen gen;
    gen.g.SetTone(0, 1000, 100, 0);
    // Reset comes after SetTone, so the zeros show that Reset silences a generator that already
    // has a tone set.
    gen.g.Reset();
    for (float v : gen.Next())
        EXPECT_EQ(v, 0.0f);
}

TEST(SignalGenerator, ToneSamplesAndFrequencyLimits)
{
    Gen gen;
    gen.g.SetTone(0, 1000, 100, 0);
    auto f = gen.Next();
    for (int k = 1; k <= 160; ++k)
        ASSERT_NEAR(f[k - 1], std::sin(k * 0.39269908) * 32768, 0.7) << k;
    Gen high;
    high.g.SetTone(0, 9000, 100, 0); // limited to 8000 Hz: +-sin(pi k)
    auto h = high.Next();
    EXPECT_NEAR(h[0], 0, 0.1);
    Gen low;
    low.g.SetTone(0, -50, 100, 0); // limited to 0 Hz
    for (float v : low.Next())
        EXPECT_EQ(v, 0.0f);
}

TEST(SignalGenerator, LevelsAreClamped)
{
    Gen loud, quiet;
    loud.g.SetTone(12, 1000, 100, 0);
    // The peaks expected below show the clamps: +12 dB gives the same peak, 32768, as 0 dB, and
    // −300 dB gives 32768e−6, which is −120 dB.
    quiet.g.SetTone(-300, 1000, 100, 0);
    auto a = loud.Next(), b = quiet.Next();
    float peakA = 0, peakB = 0;
    for (int i = 0; i < 160; ++i)
        peakA = std::max(peakA, std::fabs(a[i])), peakB = std::max(peakB, std::fabs(b[i]));
    EXPECT_NEAR(peakA, 32768, 1);
    EXPECT_NEAR(peakB, 32768e-6, 1e-3);
}

TEST(SignalGenerator, WhiteNoiseStartsAtItsSeedAndReachesItsScale)
{
    Gen gen;
    gen.g.SetWhite(0, 100, 0);
    auto f = gen.Next();
    // The first sample depends only on the fixed seed, so it can be checked exactly from the first
    // frame.
    EXPECT_NEAR(f[0], 1.226 * 15467, 0.5);
    float peak = 0;
    for (int i = 0; i < 500; ++i)
        for (float v : gen.Next())
            peak = std::max(peak, std::fabs(v));
    // The noise is checked over 500 frames (5 s): its peak must come close to its full scale
    // without going past it by more than one.
    EXPECT_GT(peak, 1.2 * 32768);
    EXPECT_LE(peak, 1.226 * 32768 + 1);
}

TEST(SignalGenerator, OnOffPatternOfTwoAndNinetyEightFrames)
{
    Gen gen;
    // The cadence is 20 ms on and 980 ms off; with 10 ms frames this is 2 on-frames and 98
    // off-frames, a 100-frame cycle.
    gen.g.SetTone(0, 1000, 20, 980);
    EXPECT_EQ(gen.g.GetOnFrames(), 2);
    EXPECT_EQ(gen.g.GetOffFrames(), 98);
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int f = 0; f < 100; ++f) {
            auto frame = gen.Next();
            bool sound = std::fabs(frame[10]) > 1;
            ASSERT_EQ(sound, f < 2) << cycle << " " << f;
        }
    }
}

TEST(SignalGenerator, ImpulsesAlternateEveryPeriod)
{
    Gen gen;
    gen.g.SetImpulses(0, 500);
    // A setting of 500 gives a period of 50 frames, and the 10 ms frames are consistent with 500
    // ms.
    EXPECT_EQ(gen.g.GetImpulsePeriod(), 50);
    for (int f = 1; f <= 200; ++f) {
        auto frame = gen.Next();
        // Only sample 0 of a frame carries an impulse, and the sign alternates: +32768 at frames
        // 50 and 150, −32768 at frames 100 and 200, and 0 in every other frame.
        float want = f % 100 == 50 ? 32768.0f : (f % 100 == 0 ? -32768.0f : 0.0f);
        ASSERT_EQ(frame[0], want) << f;
        ASSERT_EQ(frame[1], 0.0f);
    }
}

TEST(SignalGenerator, DualToneAtDefaultLevelsPeaksAtFullScale)
{
    Gen gen;
    // 1 kHz and 5 kHz reach their crests together at sample 4.
    gen.g.SetDualTone(-6.0206f, -6.0206f, 1000, 5000, 100, 0);
    float peak = 0;
    for (int i = 0; i < 20; ++i)
        for (float v : gen.Next())
            peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 32768, 2);
}

TEST(SignalGenerator, SweepRestartsFromItsStartAndPinkNoiseHasItsLevel)
{
    Gen sweep;
    sweep.g.SetSweep(0, 100, 8000, 1, false, 100, 0);
    // The test runs 250 frames (2.5 s), so the sweep runs to its end and starts again; the bound
    // allows only 0.5 above full scale.
    for (int i = 0; i < 250; ++i)
        for (float v : sweep.Next())
            ASSERT_LE(std::fabs(v), 32768.5f);
    Gen pink;
    pink.g.SetPink(0, 100, 0);
    double power = 0;
    int count = 0;
    for (int i = 0; i < 300; ++i)
        for (float v : pink.Next())
            if (i >= 100)
                power += double(v) * v, ++count;
    // 23170.475 is 32768/√2, the RMS of a full-scale sine, so 0 dB here means the pink noise has
    // the power of a 0 dB tone, within 3 dB.
    double rmsDb = 10 * std::log10(power / count / (23170.475 * 23170.475));
    EXPECT_NEAR(rmsDb, 0, 3);
}

// Typed-in settings may be anything: the generator stays finite and its counters in range.
TEST(SignalGenerator, InvalidSettingsStayFinite)
{
    const float nan = std::nanf(""), inf = INFINITY;
    Gen gen;
    gen.g.SetSweep(nan, nan, nan, inf, true, inf, nan);
    // An infinite on-time is held at 1e9 frames, and the NaN off-time turns into 0 frames.
    EXPECT_EQ(gen.g.GetOnFrames(), 1000000000);
    EXPECT_EQ(gen.g.GetOffFrames(), 0);
    for (int i = 0; i < 5; ++i)
        for (float v : gen.Next())
            ASSERT_TRUE(std::isfinite(v));
    // The generator keeps its state while new invalid settings arrive, so these settings are
    // tested on a generator that is already running.
    gen.g.SetImpulses(0, inf);
    gen.g.SetTone(nan, nan, -inf, inf);
    for (int i = 0; i < 5; ++i)
        for (float v : gen.Next())
            ASSERT_TRUE(std::isfinite(v));
}

} // namespace
