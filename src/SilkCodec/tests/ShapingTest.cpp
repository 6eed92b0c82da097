/*
 * Tests noise-shaping analysis and the prefilter. Input fills a SilkShapingInput for a rate in
 * kHz, a complexity of 0, 1 or 2 and a signal type, and Buffer makes 40 ms of resonant noise or
 * clicks. SilkShaping_Analyse turns a state, the input and frame pointers into a SilkShapingFrame.
 * SilkShaping_Prefilter applies that frame's filters and gains using its own SilkPrefilterState,
 * which SilkShaping_PrefilterReset prepares first. The other tests call the tap limiter and the
 * warped autocorrelation directly, and check the analysis on clicks, noise and a changed input
 * tilt.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "SilkCodec/SilkShaping.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

SilkShapingInput Input(int khz, int complexity, int type)
{
    SilkShapingInput in{};
    in.rateKhz = khz;
    // Lengths scale with the rate: at 16 kHz and complexity 2, a subframe is 80 samples, the order
    // 16, the look-ahead 80 and the window 80 + 2 * 80 = 240.
    in.subframeLength = 5 * khz;
    in.shapingOrder = complexity == 0 ? 8 : (complexity == 1 ? 12 : 16);
    in.lookAhead = (complexity == 0 ? 3 : 5) * khz;
    in.windowLength = 5 * khz + 2 * in.lookAhead;
    // Complexity 0 uses no warping.
    in.warpingQ16 = complexity == 0 ? 0 : 983 * khz;
    in.signalType = type;
    for (int k = 0; k < 4; k++)
        in.pitchLag[k] = 8 * khz;
    in.snrDb = 20.0f;
    in.speechActivity = 0.9f;
    in.bandQuality[0] = in.bandQuality[1] = 0.8f;
    in.ltpCorrelation = 0.8f;
    in.predictionGain = 30.0f;
    return in;
}

// 20 ms frame with look-ahead history and future: resonant noise, or isolated clicks.
std::vector<float> Buffer(int khz, bool clicks, std::mt19937 &rng)
{
    std::vector<float> x(40 * khz, 0.0f);
    std::normal_distribution<double> g(0.0, 1.0);
    // w is 900 Hz in radians per sample; y = e + 2 r cos(w) y1 - r^2 y2 with r = 0.97 is a
    // two-pole resonator at that frequency.
    double y1 = 0, y2 = 0, w = 2.0 * kPi * 900.0 / (1000.0 * khz);
    for (size_t i = 0; i < x.size(); i++) {
        // Clicks are a 5000 impulse at sample 3 of each 9 ms block over noise of deviation 0.1;
        // the click buffer returns this excitation, not the resonator output.
        double e = clicks ? ((i % (9 * khz)) == 3 ? 5000.0 : 0.1 * g(rng)) : 500.0 * g(rng);
        double y = e + 2.0 * 0.97 * std::cos(w) * y1 - 0.97 * 0.97 * y2;
        y2 = y1;
        y1 = y;
        x[i] = static_cast<float>(clicks ? e : y);
    }
    return x;
}

struct ShapeCase {
    const char *name;
    int khz;
    int complexity;
};

class ShapingCases : public testing::TestWithParam<ShapeCase> {};

// Resonant input: the shaping filters stay within their limit, the gains and prefilter gains are
// finite and positive; warping 0 reduces to the plain autocorrelation.
TEST_P(ShapingCases, FiltersStayWithinTheirLimit)
{
    const ShapeCase c = GetParam();
    std::mt19937 rng(c.khz + c.complexity);
    std::vector<float> x = Buffer(c.khz, false, rng);
    SilkShapingInput in = Input(c.khz, c.complexity, SILK_VOICED);
    SilkShapingState state{};
    SilkShapingFrame f;
    // The frame starts 10 ms in, leaving 10 ms before it and 10 ms after its 20 ms.
    const float *frame = x.data() + 10 * c.khz;
    SilkShaping_Analyse(&state, &f, &in, frame, frame);
    float worst = 0;
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < in.shapingOrder; i++) {
            // Each of the 4 subframes has shapingOrder taps in both ar1 and ar2; all must be
            // finite and, below, at most 3.999 in magnitude.
            ASSERT_TRUE(std::isfinite(f.ar1[k][i]) && std::isfinite(f.ar2[k][i]));
            worst = std::max({worst, std::fabs(f.ar1[k][i]), std::fabs(f.ar2[k][i])});
        }
        EXPECT_GT(f.gain[k], 0.0f);
        EXPECT_GT(f.prefilterGain[k], 0.0f);
        EXPECT_LE(f.prefilterGain[k], 1.15f);
    }
    std::printf("[ %s ] largest shaping coefficient %.3f (limit 3.999), gain %.1f, prefilter gain %.3f, "
                "coding quality %.2f\n", c.name, worst, f.gain[0], f.prefilterGain[0], f.codingQuality);
    EXPECT_LE(worst, 3.999f);

    std::vector<float> y(20 * c.khz);
    SilkPrefilterState pf;
    SilkShaping_PrefilterReset(&pf);
    SilkShaping_Prefilter(&pf, y.data(), &f, &in, frame);
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
    // After one frame, the prefilter keeps the last subframe's pitch lag.
    EXPECT_EQ(pf.prevLag, in.pitchLag[3]);
}

INSTANTIATE_TEST_SUITE_P(Rates, ShapingCases,
                         testing::Values(ShapeCase{"8 kHz complexity 0", 8, 0}, ShapeCase{"12 kHz complexity 1", 12, 1},
                                         ShapeCase{"16 kHz complexity 2", 16, 2},
                                         ShapeCase{"24 kHz complexity 2", 24, 2},
                                         ShapeCase{"16 kHz complexity 0", 16, 0}),
                         [](const auto &info) {
                             // The case names contain spaces, which gtest names may not, so the
                             // name is built from the numbers, e.g. 12kHzC1.
                             return std::to_string(info.param.khz) + "kHzC" + std::to_string(info.param.complexity);
                         });

// Taps beyond the limit are brought to it by bandwidth expansion: without warping the result is the
// input times a geometric series of one chirp.
TEST(Shaping, LimiterBringsTapsWithinTheLimit)
{
    const float in[8] = {4.8f, -5.5f, 3.9f, -1.6f, 0.4f, 0.1f, -0.05f, 0.01f};
    for (float warping : {0.0f, 0.24f}) {
        float ar2[8], ar1[8];
        std::copy(in, in + 8, ar2);
        // ar1 holds the same taps scaled by 0.9^(i + 1), e.g. 4.8 * 0.9 = 4.32, still above the
        // limit.
        for (int i = 0; i < 8; i++)
            ar1[i] = in[i] * std::pow(0.9f, i + 1);
        SilkShaping_LimitWarped(ar2, ar1, warping, 8);
        float worst = 0;
        for (int i = 0; i < 8; i++) {
            ASSERT_TRUE(std::isfinite(ar2[i]) && std::isfinite(ar1[i]));
            worst = std::max({worst, std::fabs(ar2[i]), std::fabs(ar1[i])});
        }
        std::printf("warping %.2f: largest tap 5.5 limited to %.3f\n", warping, worst);
        EXPECT_LE(worst, 3.999f);
        // Without warping, expansion by chirp c multiplies tap i by c^(i + 1), so the first taps'
        // ratios must be powers of the first ratio.
        if (warping == 0.0f) {
            float chirp = ar2[0] / in[0];
            EXPECT_LT(chirp, 1.0f);
            for (int i = 1; i < 4; i++)
                EXPECT_NEAR(ar2[i] / in[i], std::pow(chirp, i + 1), 1e-3) << i;
        }
    }
}

TEST(Shaping, WarpedAutocorrelationWithoutWarpingIsThePlainOne)
{
    std::mt19937 rng(4);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<float> x(200);
    for (auto &v : x)
        v = g(rng);
    float c[9];
    // 200 samples, warping 0 and order 8, so c receives lags 0..8.
    SilkShaping_WarpedAutocorrelation(c, x.data(), 0.0f, 200, 8);
    for (int lag = 0; lag <= 8; lag++) {
        double s = 0;
        for (int i = 0; i + lag < 200; i++)
            s += x[i] * x[i + lag];
        // The tolerance is 1e-3 * 200 = 0.2, against a lag-0 sum of roughly 200.
        EXPECT_NEAR(c[lag], s, 1e-3 * std::fabs(x.size()));
    }
}

TEST(Shaping, IsolatedClicksAreSparse)
{
    std::mt19937 rng(6);
    SilkShapingState state{};
    SilkShapingFrame clicks, noise;
    SilkShapingInput in = Input(16, 2, SILK_UNVOICED);
    std::vector<float> a = Buffer(16, true, rng), b = Buffer(16, false, rng);
    std::normal_distribution<float> g(0.0f, 300.0f);
    std::vector<float> white(320);
    for (auto &v : white)
        v = g(rng);
    SilkShaping_Analyse(&state, &clicks, &in, a.data() + 160, a.data() + 160);
    // A fresh state, so the noise analysis inherits nothing from the click run.
    state = SilkShapingState{};
    SilkShaping_Analyse(&state, &noise, &in, white.data(), b.data() + 160);
    std::printf("sparseness: clicks %.2f (offset type %d), noise %.2f (offset type %d)\n", clicks.sparseness,
                clicks.offsetType, noise.sparseness, noise.offsetType);
    // 0.75 separates the two: clicks must read as sparse with offset type 0, and white noise as
    // not sparse with offset type 1.
    EXPECT_GT(clicks.sparseness, 0.75f);
    EXPECT_EQ(clicks.offsetType, 0);
    EXPECT_LT(noise.sparseness, 0.75f);
    EXPECT_EQ(noise.offsetType, 1);
}

// Fricative de-emphasis: a falling input tilt lowers the prefilter gains only at 16 and 24 kHz.
TEST(Shaping, TiltLowersPrefilterGainOnlyAtTheWideRates)
{
    for (int khz : {8, 12, 16, 24}) {
        std::mt19937 rng(khz);
        std::vector<float> x = Buffer(khz, false, rng);
        SilkShapingInput in = Input(khz, 2, SILK_UNVOICED);
        // Two fresh states, so inputTilt is the only difference between the runs.
        SilkShapingState s1{}, s2{};
        SilkShapingFrame flat, falling;
        SilkShaping_Analyse(&s1, &flat, &in, x.data() + 10 * khz, x.data() + 10 * khz);
        in.inputTilt = -1.0f;
        SilkShaping_Analyse(&s2, &falling, &in, x.data() + 10 * khz, x.data() + 10 * khz);
        // The strength is activity times (1 - sparseness); with sparseness 0.5, strength 0.45
        // gives 2^(-0.144) ≈ 0.905 at 24 kHz, and at 8 and 12 kHz the ratio must stay 1.
        double strength = 1.0 * in.speechActivity * (1.0 - falling.sparseness);
        double expected = khz == 24 ? std::exp2(-0.32 * strength) : (khz == 16 ? std::exp2(-0.16 * strength) : 1.0);
        EXPECT_NEAR(falling.prefilterGain[0] / flat.prefilterGain[0], expected, 1e-4) << khz;
    }
}

// Impulse responses of the prefilter's parts with the shaping filter switched off.
TEST(Shaping, PrefilterImpulseResponses)
{
    SilkShapingInput in = Input(16, 0, SILK_VOICED);
    const int lag = 100;
    for (int k = 0; k < 4; k++)
        in.pitchLag[k] = lag;
    // The frame is zero-initialised, so all shaping taps and tilts are 0 and only the harmonic
    // part acts.
    SilkShapingFrame f{};
    for (int k = 0; k < 4; k++) {
        f.prefilterGain[k] = 1.0f;
        f.harmonicGain[k] = 0.4f;
    }
    f.codingQuality = -0.5f; // cancels the fixed part of the B1 tap
    std::vector<float> x(320, 0.0f), y(320);
    x[0] = 1.0f;
    SilkPrefilterState pf;
    SilkShaping_PrefilterReset(&pf);
    SilkShaping_Prefilter(&pf, y.data(), &f, &in, x.data());
    // The harmonic part shows as three taps around the lag: -0.1 at lag - 1 and lag + 1, about
    // -0.2 at lag, and nothing between the impulse and them.
    EXPECT_FLOAT_EQ(y[0], 1.0f);
    EXPECT_FLOAT_EQ(y[lag - 1], -0.1f);
    EXPECT_FLOAT_EQ(y[lag], -0.49998474f * 0.4f);
    EXPECT_FLOAT_EQ(y[lag + 1], -0.1f);
    EXPECT_FLOAT_EQ(y[1], 0.0f);

    // Tilt alone: 1 / (1 + t z^-1).
    for (int k = 0; k < 4; k++) {
        f.harmonicGain[k] = 0.0f;
        f.tilt[k] = -0.5f;
    }
    // Reset so the first run's history does not reach the second.
    SilkShaping_PrefilterReset(&pf);
    SilkShaping_Prefilter(&pf, y.data(), &f, &in, x.data());
    // With t = -0.5 the response is the powers of 0.5.
    EXPECT_FLOAT_EQ(y[0], 1.0f);
    EXPECT_FLOAT_EQ(y[1], 0.5f);
    EXPECT_FLOAT_EQ(y[2], 0.25f);
}

} // namespace
