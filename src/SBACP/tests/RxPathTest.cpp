#include "SBACP/RxPath.h"
#include "SBACP/SBACPCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<float> Sine(double freq, double amplitude, size_t frames, size_t offset = 0)
{
    std::vector<float> s(frames * 160);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * M_PI * freq * double(i + offset) / 16000));
    return s;
}

// Runs whole frames through the path (loss 0 dB) and returns the output.
std::vector<float> RunFrames(C_RxPath& rx, const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    for (size_t f = 0; f + 160 <= in.size(); f += 160) {
        rx.SetLossGain(0);
        rx.Process(&in[f], &out[f], false);
    }
    return out;
}

double Peak(const std::vector<float>& v, size_t from, size_t to)
{
    double p = 0;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, double(std::fabs(v[i])));
    return p;
}

double ToneGainDb(int mode, double freq)
{
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    rx->SetHighPassMode(mode);
    const double amplitude = 10000;
    const size_t frames = freq < 100 ? 200 : 60;
    auto out = RunFrames(*rx, Sine(freq, amplitude, frames));
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (size_t i = out.size() / 2; i < out.size(); ++i) {
        double c = std::cos(2 * M_PI * freq * double(i) / 16000), s = std::sin(2 * M_PI * freq * double(i) / 16000);
        cc += c * c, ss += s * s, cs += c * s, yc += out[i] * c, ys += out[i] * s;
    }
    double det = cc * ss - cs * cs;
    double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    return 20 * std::log10(std::sqrt(a * a + b * b) / amplitude);
}

class HighPassModes : public testing::TestWithParam<int> {};

TEST_P(HighPassModes, RippleAndStopBand)
{
    const int mode = GetParam();
    const double cutoff = mode == 1 ? 80 : mode == 2 ? 100 : mode == 3 ? 200 : 300;
    double passMin = 0, passMax = -100;
    for (double f : {cutoff, cutoff * 1.3, cutoff * 2, 500.0, 1000.0, 3000.0, 6000.0, 7900.0}) {
        double g = ToneGainDb(mode, f);
        passMin = std::min(passMin, g), passMax = std::max(passMax, g);
    }
    double stopMax = -200;
    for (double ratio : {0.25, 0.45, 0.6})
        stopMax = std::max(stopMax, ToneGainDb(mode, cutoff * ratio));
    std::printf("RX high-pass mode %d (%.0f Hz): passband %.2f..%.2f dB (goal 0..-0.5), stop band up to 0.6 x "
                "cut-off at most %.1f dB (goal about -40)\n", mode, cutoff, passMin, passMax, stopMax);
    EXPECT_GE(passMin, -0.55);
    EXPECT_LE(passMax, 0.05);
    EXPECT_LE(stopMax, -39.5);
}

INSTANTIATE_TEST_SUITE_P(Modes, HighPassModes, testing::Values(1, 2, 3, 4));

TEST(RxPath, HighPassOffPassesEverything)
{
    EXPECT_NEAR(ToneGainDb(0, 30), 0, 0.01);
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    rx->SetHighPassMode(7);
    EXPECT_EQ(rx->GetHighPassMode(), 0);
    EXPECT_EQ(rx->GetHighPassCutoff(), 0.0f);
}

TEST(RxPath, FullScaleSineSettlesAtTheLimiterLevel)
{
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    auto out = RunFrames(*rx, Sine(1000, 32767, 100));
    double settled = Peak(out, 160 * 50, out.size());
    std::printf("RX limiter: full-scale 1 kHz sine settles at a peak of %.0f (goal near 26029)\n", settled);
    EXPECT_NEAR(settled, 26029, 150);
    EXPECT_LE(Peak(out, 0, out.size()), 32767);
    EXPECT_NEAR(rx->GetLimiterGain() * rx->GetPeak(), 26028.56f, 1);
}

TEST(RxPath, VolumeIsCappedByTheLimiter)
{
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    rx->SetVolume(30); // clamped to +20 dB
    EXPECT_NEAR(rx->GetVolumeDb(), 20, 1e-3);
    auto out = RunFrames(*rx, Sine(1000, 8000, 100));
    double settled = Peak(out, 160 * 50, out.size());
    std::printf("RX limiter: 8000 peak at +20 dB volume settles at %.0f (goal: capped near 26029)\n", settled);
    EXPECT_NEAR(settled, 26029, 150);
    // Quiet input: the volume applies in full.
    auto quiet = std::make_unique<C_RxPath>();
    quiet->Construct();
    quiet->SetVolume(20);
    auto small = RunFrames(*quiet, Sine(1000, 100, 100));
    EXPECT_NEAR(Peak(small, 160 * 50, small.size()), 10 * quiet->GetPeak(), 1);
    EXPECT_EQ(quiet->GetLimiterGain(), 1.0f);
}

// The output is the input delayed by 64 samples, and the gain already falls in the frame in which
// a loud onset enters the look-ahead.
TEST(RxPath, LookAheadOf64Samples)
{
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    rx->SetHighPassMode(0);
    std::vector<float> in(160 * 20, 0.0f);
    for (size_t i = 160 * 10 + 100; i < in.size(); ++i)
        in[i] = 1000.0f;
    auto out = RunFrames(*rx, in);
    EXPECT_EQ(out[160 * 10 + 163], 0.0f);
    EXPECT_NEAR(out[160 * 10 + 164], 1000.0f, 1);

    auto loud = std::make_unique<C_RxPath>();
    loud->Construct();
    auto sine = Sine(1000, 32767, 20);
    std::fill(sine.begin(), sine.begin() + 160 * 10, 0.0f);
    std::vector<float> out2(160);
    for (int f = 0; f < 11; ++f) {
        loud->SetLossGain(0);
        loud->Process(&sine[f * 160], out2.data(), false);
    }
    EXPECT_LT(loud->GetOutputGain(), 0.95f) << "gain moves in the frame the onset arrives";
    EXPECT_LT(Peak(out2, 0, 64), 1.0) << "the onset itself is not out yet";
}

TEST(RxPath, HoldTimeIsRoundedToFrames)
{
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    rx->SetHoldTimeMs(35);
    EXPECT_EQ(rx->GetHoldTimeMs(), 40);
    rx->SetHoldTimeMs(200);
    EXPECT_EQ(rx->GetHoldTimeMs(), 100);
    rx->SetHoldTimeMs(-20);
    EXPECT_EQ(rx->GetHoldTimeMs(), 40);
}

TEST(RxPath, LossHistoryAfterRestartIsZeroDb)
{
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    std::vector<float> in(160, 0.0f), out(160);
    for (int f = 0; f < 10; ++f) {
        rx->SetLossGain(-12);
        rx->Process(in.data(), out.data(), false);
    }
    // Delay 0 is this frame's loss, recorded beside its activity.
    EXPECT_NEAR(rx->GetLossAtDelay(0), -12, 1e-3);
    EXPECT_NEAR(rx->GetLossAtDelay(160 * 5), -12, 1e-3);
    EXPECT_NEAR(rx->GetLossAtDelay(160 * 50), 0, 1e-3);
    rx->Restart();
    for (int d : {0, 160, 1600, 30720})
        EXPECT_EQ(rx->GetLossAtDelay(d), 0.0f) << d;
}

// Through the core: mute leaves the processed dither, and with the limiter off the output is the
// input plus dither with no volume.
TEST(RxPath, MuteGivesDitherOnlyAndLimiterOffPassesInput)
{
    auto core = std::make_unique<C_SBACPCore>();
    core->m_echoCanceller.m_enable[C_EchoCanceller::kRxMute] = true;
    auto sine = Sine(1000, 20000, 30);
    std::vector<float> out(160);
    double peak = 0, energy = 0;
    for (int f = 0; f < 30; ++f) {
        std::vector<float> in(sine.begin() + f * 160, sine.begin() + (f + 1) * 160);
        core->ProcessRx(in.data(), out.data());
        if (f > 2)
            for (float v : out)
                peak = std::max(peak, double(std::fabs(v))), energy += v * v;
    }
    std::printf("RX mute: output peak %.2f\n", peak);
    EXPECT_LT(peak, 4.0);
    EXPECT_GT(energy, 0.0);

    auto off = std::make_unique<C_SBACPCore>();
    off->m_echoCanceller.m_enable[C_EchoCanceller::kRxLimiter] = false;
    off->m_rxPath.SetVolume(20);
    for (int f = 0; f < 5; ++f) {
        std::vector<float> in(sine.begin() + f * 160, sine.begin() + (f + 1) * 160);
        std::vector<float> orig = in;
        off->ProcessRx(in.data(), in.data());
        for (int i = 0; i < 160; ++i)
            ASSERT_NEAR(in[i], orig[i], 1.3) << i;
    }
    off->m_echoCanceller.m_enable[C_EchoCanceller::kRxLimiter] = true;
    off->m_testMode = 2;
    std::vector<float> in(sine.begin(), sine.begin() + 160), orig = in;
    off->ProcessRx(in.data(), out.data());
    for (int i = 0; i < 160; ++i)
        ASSERT_NEAR(out[i], orig[i], 1.3) << i;
}

TEST(RxPath, OutputStaysWithin16Bits)
{
    auto core = std::make_unique<C_SBACPCore>();
    core->m_rxPath.SetVolume(20);
    core->m_rxPath.SetHighPassMode(0);
    for (int f = 0; f < 50; ++f) {
        std::vector<float> in(160), out(160);
        for (int i = 0; i < 160; ++i)
            in[i] = (i / 8 + f) % 2 ? 32767.0f : -32768.0f;
        core->ProcessRx(in.data(), out.data());
        for (float v : out)
            ASSERT_TRUE(v >= -32768.0f && v <= 32767.0f) << v;
    }
}

struct RunningMinCase {
    int32_t delay;    // samples, as the TX path asks
    int firstRise;    // the first frame at which the minimum is -6 dB, no longer -12 dB
    int secondRise;   // the first frame at which it is 0 dB
};

class RunningMinimum : public testing::TestWithParam<RunningMinCase> {};

// A loss of -12 dB for one frame, -6 dB for ten, then none: with the TX path's delay at k frames
// (delay / 160 rounded), the gain applied to an idle far end keeps the lowest loss until about one
// and a half windows of k frames have passed without a lower one; at k = 0 it follows the loss.
TEST_P(RunningMinimum, HoldsTheLowestLossForItsWindow)
{
    const RunningMinCase& c = GetParam();
    auto rx = std::make_unique<C_RxPath>();
    rx->Construct();
    rx->GetLossAtDelay(c.delay);
    std::vector<float> in(160, 0.0f), out(160);
    for (int f = 0; f < 24; ++f) {
        rx->SetLossGain(f == 0 ? -12.0f : (f <= 10 ? -6.0f : 0.0f));
        rx->Process(in.data(), out.data(), false);
        const float expected = f < c.firstRise ? -12.0f : (f < c.secondRise ? -6.0f : 0.0f);
        EXPECT_NEAR(SBACP_AmpDb(rx->GetLossRunMin()), expected, 1e-3) << "frame " << f;
        // The silent far end is not active, so the output gain goes to the minimum within the frame.
        EXPECT_NEAR(SBACP_AmpDb(rx->GetOutputGain()), expected, 0.2) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, RunningMinimum,
                         testing::Values(RunningMinCase{79, 1, 11}, RunningMinCase{80, 2, 12},
                                         RunningMinCase{640, 7, 17}, RunningMinCase{1280, 13, 22}),
                         [](const auto& info) { return "Delay" + std::to_string(info.param.delay); });

} // namespace
