/*
 * Checks the pitch analysis on made 42 ms signals. Pulse trains through a resonance and a pure
 * tone must come out voiced, with every subframe lag near the period and lag and contour indices
 * consistent with the contour tables for each rate and search level. Noise, silence, unknown rates
 * and unknown levels must come out unvoiced with zeroed lags, indices and correlation. A separate
 * test checks the quarter-sine window in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "SilkCodec/SilkPitch.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// 42 ms of a made signal at the rate: a pulse train through a formant resonance, a tone, or noise.
std::vector<float> Signal(int khz, const char *kind, double f0, std::mt19937 &rng)
{
    // 42 ms at khz samples per ms, e.g. 672 samples at 16 kHz.
    const int n = 42 * khz;
    std::vector<float> x(n, 0.0f);
    std::normal_distribution<double> g(0.0, 1.0);
    if (std::string(kind) == "tone") {
        for (int i = 0; i < n; i++)
            x[i] = static_cast<float>(8000.0 * std::sin(2.0 * kPi * f0 * i / (1000.0 * khz)));
    } else if (std::string(kind) == "noise") {
        for (auto &v : x)
            v = static_cast<float>(3000.0 * g(rng));
    } else {
        // Glottal-like pulses every period, a resonance at 700 Hz, a little noise.
        double period = 1000.0 * khz / f0, next = 3.0;
        // A two-pole resonator with pole radius 0.95 at 700 Hz, computed as y = e + 2r·cos(w)·y1 −
        // r²·y2.
        double r = 0.95, w = 2.0 * kPi * 700.0 / (1000.0 * khz);
        double y1 = 0, y2 = 0;
        for (int i = 0; i < n; i++) {
            double e = 20.0 * g(rng);
            if (i >= next) {
                e += 4000.0;
                next += period;
            }
            double y = e + 2.0 * r * std::cos(w) * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            x[i] = static_cast<float>(y);
        }
    }
    return x;
}

// level must lie between 0 and 2, since it indexes the per-level threshold and LPC-order tables;
// each search starts as if the previous frame were unvoiced.
SilkPitchInput Input(int khz, int level)
{
    static const int32_t thresholds[3] = {52429, 49152, 45875};
    static const int32_t orders[3] = {6, 12, 16};
    SilkPitchInput in{};
    in.rateKhz = khz;
    in.lpcOrder = orders[level];
    in.searchLevel = level;
    in.thresholdQ16 = thresholds[level];
    in.speechActivity = 0.8f;
    in.prevSignalType = SILK_UNVOICED;
    return in;
}

struct PitchCase {
    const char *name;
    int khz;
    int level;
    const char *kind;
    double f0;
};

class PitchCases : public testing::TestWithParam<PitchCase> {};

TEST_P(PitchCases, VoicedSignalsGiveTheirPeriod)
{
    const PitchCase c = GetParam();
    // The seed differs for each rate and level, so each case gets its own noise.
    std::mt19937 rng(c.khz * 10 + c.level);
    std::vector<float> x = Signal(c.khz, c.kind, c.f0, rng);
    std::vector<float> res(x.size());
    SilkPitchInput in = Input(c.khz, c.level);
    SilkPitchResult out{};
    float corr = 0.0f;
    SilkPitch_Lags(&out, res.data(), &corr, &in, x.data());
    double period = 1000.0 * c.khz / c.f0;
    std::printf("[ %s ] %s, lags %d %d %d %d (period %.1f), lag index %d, contour %d, correlation %.2f, "
                "prediction gain %.1f\n",
                c.name, out.signalType == SILK_VOICED ? "voiced" : "unvoiced", out.lags[0], out.lags[1], out.lags[2],
                out.lags[3], period, out.lagIndex, out.contourIndex, corr, out.predictionGain);
    ASSERT_EQ(out.signalType, SILK_VOICED);
    for (int k = 0; k < SILK_SUBFRAMES; k++)
        EXPECT_NEAR(out.lags[k], period, c.khz / 4.0 + 1.0) << k;
    EXPECT_GT(corr, 0.5f);
    EXPECT_GE(out.lagIndex, 0);
    if (c.khz == 8) {
        // The lag index is lags[0] minus the minimum lag and the first subframe's contour offset;
        // the minimum is 16 at 8 kHz and 2 × khz elsewhere, e.g. 32 at 16 kHz.
        EXPECT_EQ(out.lagIndex, out.lags[0] - 16 - SilkTable_PitchContour8[0][out.contourIndex]);
        // At 8 kHz level 0 allows only the first 3 contours and other levels allow 11, matching
        // RandomFrame's range 0 to 10.
        EXPECT_LT(out.contourIndex, c.level > 0 ? 11 : 3);
    } else {
        EXPECT_EQ(out.lagIndex, out.lags[0] - 2 * c.khz - SilkTable_PitchContour[0][out.contourIndex]);
        // Above 8 kHz, level 2 allows all 34 contours, level 1 the 24 starting at 5 and level 0
        // the 16 starting at 9.
        const int first = c.level == 2 ? 0 : (c.level == 1 ? 5 : 9);
        const int count = c.level == 2 ? 34 : (c.level == 1 ? 24 : 16);
        EXPECT_GE(out.contourIndex, first);
        EXPECT_LT(out.contourIndex, first + count);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, PitchCases,
                         testing::Values(PitchCase{"pulses 8 kHz", 8, 2, "pulses", 160},
                                         PitchCase{"pulses 8 kHz level 0", 8, 0, "pulses", 110},
                                         PitchCase{"pulses 12 kHz", 12, 2, "pulses", 210},
                                         PitchCase{"pulses 16 kHz", 16, 2, "pulses", 125},
                                         PitchCase{"pulses 16 kHz level 1", 16, 1, "pulses", 240},
                                         PitchCase{"pulses 16 kHz level 0", 16, 0, "pulses", 95},
                                         PitchCase{"pulses 24 kHz", 24, 2, "pulses", 200},
                                         PitchCase{"200 Hz tone 16 kHz", 16, 2, "tone", 200}),
                         [](const auto &info) {
                             std::string s;
                             for (const char *p = info.param.name; *p; p++)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     s += *p;
                             return s;
                         });

TEST(Pitch, ToneAt200HzGivesLagIndex48)
{
    std::mt19937 rng(1);
    std::vector<float> x = Signal(16, "tone", 200, rng);
    std::vector<float> res(x.size());
    SilkPitchInput in = Input(16, 2);
    SilkPitchResult out{};
    float corr = 0.0f;
    SilkPitch_Lags(&out, res.data(), &corr, &in, x.data());
    ASSERT_EQ(out.signalType, SILK_VOICED);
    // 16000 / 200 = 80 samples, and 80 minus the 32-sample minimum gives 48, accepted within 2.
    EXPECT_NEAR(out.lagIndex + SilkTable_PitchContour[0][out.contourIndex], 48, 2);
}

TEST(Pitch, NoiseAndSilenceAreUnvoiced)
{
    for (int khz : {8, 12, 16, 24}) {
        for (const char *kind : {"noise", "silence"}) {
            std::mt19937 rng(khz);
            std::vector<float> x = std::string(kind) == "noise" ? Signal(khz, "noise", 0, rng)
                                                               : std::vector<float>(42 * khz, 0.0f);
            std::vector<float> res(x.size());
            SilkPitchInput in = Input(khz, 2);
            SilkPitchResult out{};
            // corr starts at 0.5, so the last check shows that the call writes 0.
            float corr = 0.5f;
            SilkPitch_Lags(&out, res.data(), &corr, &in, x.data());
            EXPECT_EQ(out.signalType, SILK_UNVOICED) << kind << " " << khz;
            EXPECT_EQ(out.lagIndex, 0);
            EXPECT_EQ(out.contourIndex, 0);
            for (int k = 0; k < SILK_SUBFRAMES; k++)
                EXPECT_EQ(out.lags[k], 0);
            EXPECT_EQ(corr, 0.0f);
        }
    }
}

TEST(Pitch, UnknownRatesAndLevelsAreUnvoiced)
{
    std::vector<float> res(42 * 24, 1.0f);
    // The outputs start nonzero so the reset of the lags can be seen.
    int32_t lags[4] = {1, 1, 1, 1}, lagIndex = 1, contour = 1;
    float corr = 1.0f;
    // The last two arguments pair 10 with 2 and 16 with 3, values outside the rates and levels
    // that Input uses; both calls must return 1.
    EXPECT_EQ(SilkPitch_Search(res.data(), lags, &lagIndex, &contour, &corr, 0, 0.7f, 0.3f, 10, 2), 1);
    EXPECT_EQ(SilkPitch_Search(res.data(), lags, &lagIndex, &contour, &corr, 0, 0.7f, 0.3f, 16, 3), 1);
    EXPECT_EQ(lags[0], 0);
    SilkPitchInput in = Input(16, 2);
    in.rateKhz = 44;
    SilkPitchResult out{};
    SilkPitch_Lags(&out, res.data(), &corr, &in, res.data());
    EXPECT_EQ(out.signalType, SILK_UNVOICED);
}

TEST(Pitch, SineWindowRisesAndFallsAsAQuarterSine)
{
    for (int length : {16, 24, 32, 48}) {
        std::vector<float> ones(length, 1.0f), up(length), down(length);
        // A third argument of 1 gives the rising window and 0 the falling one.
        SilkPitch_SineWindow(up.data(), ones.data(), 1, length);
        SilkPitch_SineWindow(down.data(), ones.data(), 0, length);
        for (int i = 0; i < length; i++) {
            // The rising window never reaches 0 or 1 at its ends: for length 16 and i = 0 it is
            // sin(π/34) ≈ 0.092.
            double expected = std::sin((i + 1) * kPi / (2.0 * (length + 1)));
            EXPECT_NEAR(up[i], expected, 0.02) << length << " " << i;
            EXPECT_NEAR(down[i], up[length - 1 - i], 0.03) << length << " " << i;
            if (i > 0) {
                EXPECT_GT(up[i], up[i - 1]);
                EXPECT_LT(down[i], down[i - 1]);
            }
        }
    }
}

} // namespace
