/*
 * Tests the linear-prediction stage by building all-pole filters with known resonances, driving
 * them with Gaussian noise or pulse trains, and checking that the analysis recovers what was
 * built. Codebook cases chain NLSF decode, LPC conversion and back, or quantise analysed NLSFs and
 * re-decode the indices. Burg, Levinson, the inverse-gain, analysis-filter and LTP routines are
 * checked against those known processes. The last test runs SilkPrediction_Coefficients over
 * consecutive frames with one carried SilkPredictionState, and rebuilds the decoder's filters from
 * the returned indices. Random generators are seeded from constants or the parameter, so every run
 * sees the same data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "SilkCodec/SilkLpc.h"
#include "SilkCodec/SilkLpcFloat.h"
#include "SilkCodec/SilkPrediction.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Predictor coefficients (x[n] ~ sum a[j] x[n-1-j]) of a cascade of resonances.
std::vector<float> ResonantFilter(const std::vector<std::pair<double, double>> &poles)
{
    // Multiplies one second-order section 1 + c1 z^-1 + c2 z^-2 per pole pair into poly. For
    // example, a pole pair at freq 0.25 (cycles per sample) with radius 0.9 gives c1 = 0 and c2 =
    // 0.81, so poly becomes {1, 0, 0.81}.
    std::vector<double> poly{1.0};
    for (auto [freq, radius] : poles) {
        double c1 = -2.0 * radius * std::cos(2.0 * kPi * freq), c2 = radius * radius;
        std::vector<double> next(poly.size() + 2, 0.0);
        for (size_t i = 0; i < poly.size(); i++) {
            next[i] += poly[i];
            next[i + 1] += c1 * poly[i];
            next[i + 2] += c2 * poly[i];
        }
        poly = next;
    }
    // Drops the leading 1 and negates the rest to get the predictor form, so the example above
    // yields a = {0, -0.81}; n pole pairs give 2n coefficients.
    std::vector<float> a;
    for (size_t i = 1; i < poly.size(); i++)
        a.push_back(static_cast<float>(-poly[i]));
    return a;
}

// Places order / 2 pole pairs, each in its own slice of 0..0.5 cycles per sample, kept to the
// middle 70% of the slice so resonances stay ordered and apart. Radii are drawn from 0.85 to 0.97.
// An odd order would return one coefficient fewer than asked.
std::vector<float> RandomFormants(std::mt19937 &rng, int order)
{
    std::uniform_real_distribution<double> radius(0.85, 0.97);
    std::vector<std::pair<double, double>> poles;
    for (int k = 0; k < order / 2; k++) {
        // For order 16 there are 8 slices, so k = 0 draws from 0.15 / 8 * 0.5 = 0.0094 to 0.85 / 8
        // * 0.5 = 0.053.
        double lo = (k + 0.15) / (order / 2) * 0.5, hi = (k + 0.85) / (order / 2) * 0.5;
        poles.push_back({std::uniform_real_distribution<double>(lo, hi)(rng), radius(rng)});
    }
    return ResonantFilter(poles);
}

// Runs the excitation through the all-pole filter a, starting from zero state; the output keeps
// the excitation's length.
std::vector<float> Synthesise(const std::vector<float> &a, const std::vector<float> &excitation)
{
    std::vector<float> y(excitation.size(), 0.0f);
    for (size_t n = 0; n < y.size(); n++) {
        double v = excitation[n];
        // The j < n bound limits each sample to the history it has, so the first a.size() outputs
        // run through a shortened filter.
        for (size_t j = 0; j < a.size() && j < n; j++)
            v += a[j] * y[n - 1 - j];
        y[n] = static_cast<float>(v);
    }
    return y;
}

std::vector<float> Noise(std::mt19937 &rng, size_t n, double sigma)
{
    std::normal_distribution<float> g(0.0f, static_cast<float>(sigma));
    std::vector<float> x(n);
    for (auto &v : x)
        v = g(rng);
    return x;
}

// Mean log-spectral distance (dB) between two all-pole envelopes.
double SpectralDistance(const float *a, const float *b, int order)
{
    double sum = 0.0;
    const int points = 256;
    for (int i = 0; i < points; i++) {
        double w = kPi * (i + 0.5) / points;
        // Evaluates |A(e^jw)|^2 with A(z) = 1 - sum c[j] z^-(j+1), the power of the inverse
        // filter. The ratio of the two inverse powers is the reciprocal of the envelope ratio, and
        // squaring removes the sign.
        auto power = [&](const float *c) {
            double re = 1.0, im = 0.0;
            for (int j = 0; j < order; j++) {
                re -= c[j] * std::cos(w * (j + 1));
                im += c[j] * std::sin(w * (j + 1));
            }
            return re * re + im * im;
        };
        double d = 10.0 * std::log10(power(a) / power(b));
        sum += d * d;
    }
    // The result is the root mean square of the dB difference over 256 bin-centred frequencies
    // spanning 0 to pi.
    return std::sqrt(sum / points);
}

// Any order other than 10 selects the order-16 books, and any type other than SILK_VOICED selects
// the unvoiced book.
const SilkNlsfCodebook *Book(int order, int type)
{
    if (order == 10)
        return type == SILK_VOICED ? &SilkTable_Nlsf10Voiced : &SilkTable_Nlsf10Unvoiced;
    return type == SILK_VOICED ? &SilkTable_Nlsf16Voiced : &SilkTable_Nlsf16Unvoiced;
}

struct BookCase {
    const char *name;
    int order;
    int type;
};

class NlsfBooks : public testing::TestWithParam<BookCase> {};

// Codebook NLSFs -> LPC -> NLSFs comes back to the same frequencies.
TEST_P(NlsfBooks, LpcToNlsfInvertsTheDecoderConversion)
{
    const BookCase c = GetParam();
    const SilkNlsfCodebook *book = Book(c.order, c.type);
    // Each parameter gets its own fixed seed, so failures are reproducible per codebook.
    std::mt19937 rng(c.order * 3 + c.type);
    int32_t worst = 0;
    for (int trial = 0; trial < 200; trial++) {
        int32_t idx[SILK_MAX_NLSF_STAGES], nlsf[SILK_MAX_ORDER], back[SILK_MAX_ORDER], aQ16[SILK_MAX_ORDER];
        int16_t aQ12[SILK_MAX_ORDER];
        for (int s = 0; s < book->stages; s++)
            idx[s] = std::uniform_int_distribution<int>(0, book->stage[s].size - 1)(rng);
        SilkNlsf_Decode(nlsf, book, idx);
        // The decoded Q15 NLSFs become Q12 coefficients; multiplying by 16 turns Q12 into the Q16
        // input of SilkLpc_ToNlsf.
        SilkNlsf_ToLpcStable(aQ12, nlsf, c.order);
        for (int k = 0; k < c.order; k++)
            aQ16[k] = aQ12[k] * 16;
        SilkLpc_ToNlsf(back, aQ16, c.order);
        for (int k = 0; k < c.order; k++) {
            EXPECT_GE(back[k], 0);
            EXPECT_LE(back[k], 32767);
            worst = std::max(worst, std::abs(back[k] - nlsf[k]));
        }
    }
    // The error is in Q15 of the Nyquist band, so at 16 kHz one unit is 8000 / 32768 Hz, and 160
    // units are about 39 Hz.
    std::printf("[ %s ] LPC->NLSF round trip: worst error %d Q15 (%.1f Hz at 16 kHz)\n", c.name, worst,
                worst / 32768.0 * 8000.0);
    EXPECT_LT(worst, 160); // Q12 coefficient rounding moves sharp resonances a little
}

// Quantisation of NLSFs of resonant envelopes: spectral distortion falls with more survivors,
// the indices decode to exactly the returned NLSFs, and fluctuation reduction never moves the
// result further from the previous frame.
TEST_P(NlsfBooks, QuantisationErrorAndDecoderAgreement)
{
    const BookCase c = GetParam();
    const SilkNlsfCodebook *book = Book(c.order, c.type);
    // Reference NLSFs come from the analysed float filter and its weights. prev is those NLSFs
    // moved by at most 0.01, standing in as the previous frame.
    std::mt19937 rng(77 + c.order + c.type);
    const int frames = 60;
    double meanSd[3] = {0, 0, 0};
    const int survivors[3] = {2, 4, 16};
    for (int f = 0; f < frames; f++) {
        std::vector<float> a = RandomFormants(rng, c.order);
        float nlsf[SILK_MAX_ORDER], w[SILK_MAX_ORDER], prev[SILK_MAX_ORDER];
        SilkLpc_ToNlsfFloat(nlsf, a.data(), c.order);
        SilkNlsf_Weights(w, nlsf, c.order);
        for (int k = 0; k < c.order; k++)
            prev[k] = nlsf[k] + 0.01f * std::sin(k + f);
        float ref[SILK_MAX_ORDER];
        SilkNlsf_ToLpcFloat(ref, nlsf, c.order);
        for (int s = 0; s < 3; s++) {
            int32_t idx[SILK_MAX_NLSF_STAGES], dec[SILK_MAX_ORDER];
            float q[SILK_MAX_ORDER], lpc[SILK_MAX_ORDER];
            std::copy(nlsf, nlsf + c.order, q);
            // q is quantised in place. The 0.0f argument differs from the 0.1f used in the two
            // calls below.
            SilkLsf_Quantise(idx, q, book, prev, w, 0.002f, 0.0f, survivors[s], c.order, 1);
            SilkNlsf_Decode(dec, book, idx);
            for (int k = 0; k < c.order; k++)
                ASSERT_EQ(std::lround(q[k] * 32768.0f), dec[k]);
            SilkNlsf_ToLpcFloat(lpc, q, c.order);
            // Each survivor count accumulates its mean spectral distortion over all 60 frames
            // against the unquantised filter.
            meanSd[s] += SpectralDistance(ref, lpc, c.order) / frames;

            // off and on start from the same NLSFs and differ only in the last argument of
            // SilkLsf_Quantise. The result named on must be no further from prev, in w-weighted
            // squared distance, than the one named off. idx is overwritten by both calls.
            float off[SILK_MAX_ORDER], on[SILK_MAX_ORDER];
            std::copy(nlsf, nlsf + c.order, off);
            std::copy(nlsf, nlsf + c.order, on);
            SilkLsf_Quantise(idx, off, book, prev, w, 0.002f, 0.1f, survivors[s], c.order, 1);
            SilkLsf_Quantise(idx, on, book, prev, w, 0.002f, 0.1f, survivors[s], c.order, 0);
            double dOff = 0, dOn = 0;
            for (int k = 0; k < c.order; k++) {
                dOff += w[k] * (off[k] - prev[k]) * (off[k] - prev[k]);
                dOn += w[k] * (on[k] - prev[k]) * (on[k] - prev[k]);
            }
            EXPECT_LE(dOn, dOff + 1e-6);
        }
    }
    std::printf("[ %s ] NLSF quantisation spectral distortion: %.2f dB (2 survivors), %.2f dB (4), %.2f dB (16)\n",
                c.name, meanSd[0], meanSd[1], meanSd[2]);
    // A wider search may not lose to the narrow one beyond 0.05 dB of averaging noise.
    EXPECT_LE(meanSd[2], meanSd[0] + 0.05);
    EXPECT_LT(meanSd[2], 2.5); // sharp resonances (pole radii up to 0.97) are the hard case
}

// The name generator builds names from order and type, because the readable names in BookCase
// contain spaces, which gtest parameter names do not allow.
INSTANTIATE_TEST_SUITE_P(Codebooks, NlsfBooks,
                         testing::Values(BookCase{"order 10 voiced", 10, SILK_VOICED},
                                         BookCase{"order 10 unvoiced", 10, SILK_UNVOICED},
                                         BookCase{"order 16 voiced", 16, SILK_VOICED},
                                         BookCase{"order 16 unvoiced", 16, SILK_UNVOICED}),
                         [](const auto &info) { return std::string(info.param.order == 10 ? "Order10" : "Order16") +
                                                       (info.param.type == SILK_VOICED ? "Voiced" : "Unvoiced"); });

// Two resonances make an AR(4) process driven by unit-variance noise, so both methods should find
// a and a residual energy of about 1.0 per sample. The 8000 samples are 4 × 2000, matching the
// 2000 and 4 passed to Burg.
TEST(LpcAnalysis, BurgAndLevinsonRecoverAKnownAutoregressiveProcess)
{
    std::mt19937 rng(5);
    std::vector<float> a = ResonantFilter({{0.05, 0.95}, {0.2, 0.8}});
    std::vector<float> x = Synthesise(a, Noise(rng, 4 * 2000, 1.0));
    float burg[4], lev[4];
    float nrg = SilkLpc_Burg(burg, x.data(), 2000, 4, 2.5e-5f, 4);
    // Unnormalised autocorrelation over the whole signal, so Levinson's energy is also a total
    // that is divided by x.size() below.
    std::vector<float> r(5, 0.0f);
    for (int lag = 0; lag <= 4; lag++)
        for (size_t n = lag; n < x.size(); n++)
            r[lag] += x[n] * x[n - lag];
    float levNrg = SilkLpc_Levinson(lev, r.data(), 4);
    double worst = 0;
    for (int k = 0; k < 4; k++) {
        worst = std::max(worst, static_cast<double>(std::fabs(burg[k] - a[k])));
        EXPECT_NEAR(lev[k], burg[k], 0.05);
    }
    std::printf("AR(4) recovered by Burg: worst coefficient error %.4f, residual energy per sample %.3f "
                "(innovation 1.0), Levinson %.3f\n",
                worst, nrg / x.size(), levNrg / x.size());
    EXPECT_LT(worst, 0.05);
    EXPECT_NEAR(nrg / x.size(), 1.0, 0.1);
    EXPECT_NEAR(levNrg / x.size(), 1.0, 0.1);
}

TEST(LpcAnalysis, FloatInverseGainAgreesWithTheFixedPointOne)
{
    // One coefficient of 0.5 gives 1 - 0.5^2 = 0.75.
    EXPECT_FLOAT_EQ(SilkLpc_InverseGainFloat(std::vector<float>{0.5f}.data(), 1), 0.75f);
    EXPECT_FLOAT_EQ(SilkLpc_InverseGainFloat(std::vector<float>{0.0f, 0.99995f}.data(), 2), 1.0f);
    std::mt19937 rng(9);
    for (int trial = 0; trial < 50; trial++) {
        std::vector<float> a = RandomFormants(rng, 16);
        int16_t aQ12[16];
        float aRounded[16];
        for (int k = 0; k < 16; k++) {
            // Coefficients are rounded to Q12 within the int16 range, and aRounded holds the same
            // values as floats so both gain routines see identical filters.
            aQ12[k] = static_cast<int16_t>(std::lround(std::clamp(a[k] * 4096.0f, -32768.0f, 32767.0f)));
            aRounded[k] = aQ12[k] / 4096.0f;
        }
        int32_t fixedQ30 = 0;
        float f = SilkLpc_InverseGainFloat(aRounded, 16);
        // Cases are compared only when the fixed-point routine returns 0 and the float gain is
        // below 1. fixedQ30 is divided by 2^30 to leave Q30, and the tolerance is 2% of f plus
        // 1e-5.
        if (SilkLpc_InversePredictionGain(&fixedQ30, aQ12, 16) == 0 && f < 1.0f) {
            EXPECT_NEAR(f, fixedQ30 / 1073741824.0, 0.02 * f + 1e-5);
        }
    }
}

TEST(LpcAnalysis, AnalysisFilterWhitensItsOwnProcess)
{
    std::vector<float> a = ResonantFilter({{0.1, 0.9}});
    // The leading zeros give the second-order filter its two samples of history before the first
    // impulse at n = 2.
    std::vector<float> e{0, 0, 1, 0, 0, 0, -2, 0, 0, 0};
    std::vector<float> x = Synthesise(a, e);
    std::vector<float> out(x.size());
    SilkLpc_AnalysisFilter(out.data(), a.data(), x.data(), static_cast<int32_t>(x.size()), 2);
    // The first two outputs, one per coefficient, are expected to be exactly zero.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    for (size_t n = 2; n < x.size(); n++)
        EXPECT_NEAR(out[n], e[n], 1e-5);
}

// A residual with a strong period L: the matched lag gives a centre tap near the period gain and a
// high coding gain, a wrong lag a low one.
TEST(Ltp, AnalysisFindsThePeriodGain)
{
    // The lag of 97 is longer than an 80-sample subframe, so the taps reach back into the
    // preceding signal.
    const int sub = 80, lag = 97;
    std::mt19937 rng(3);
    std::vector<float> r = Noise(rng, 1000 + 4 * sub, 1.0);
    // The recursion makes r a comb process with period gain 0.8. The first 1000 samples serve as
    // warm-up and as history for the frame.
    for (size_t n = lag; n < r.size(); n++)
        r[n] += 0.8f * r[n - lag];
    const float *frame = r.data() + 1000;
    const float gw[4] = {1, 1, 1, 1};
    float taps[20], weights[4][5][5], gain;
    int32_t lags[4] = {lag, lag, lag, lag};
    SilkLtp_Analysis(taps, weights, &gain, frame, lags, gw, sub);
    float centre = 0;
    // Tap 2 of each 5-tap subframe filter is the centre one, aligned with the given lag.
    for (int k = 0; k < 4; k++)
        centre += taps[k * 5 + 2] / 4;
    // A lag of 128 matches no multiple of the 97 period, so prediction from it should gain almost
    // nothing.
    int32_t wrong[4] = {lag + 31, lag + 31, lag + 31, lag + 31};
    float wrongTaps[20], wrongGain;
    SilkLtp_Analysis(wrongTaps, weights, &wrongGain, frame, wrong, gw, sub);
    std::printf("LTP on a period-%d residual: mean centre tap %.3f (0.8 made), coding gain %.1f dB, "
                "wrong lag %.1f dB\n", lag, centre, gain, wrongGain);
    EXPECT_NEAR(centre, 0.8f, 0.15f);
    EXPECT_GT(gain, 4.0f);
    EXPECT_LT(wrongGain, 1.5f);

    // The wrong-lag call overwrote weights, so the right-lag analysis is rerun before quantising.
    SilkLtp_Analysis(taps, weights, &gain, frame, lags, gw, sub);
    int32_t idx[4], periodicity = -1;
    SilkLtp_Quantise(taps, idx, &periodicity, weights, 0.02f, 0);
    ASSERT_GE(periodicity, 0);
    ASSERT_LE(periodicity, 2);
    for (int k = 0; k < 4; k++) {
        float sum = 0;
        for (int i = 0; i < 5; i++) {
            // After quantisation each subframe's taps are exactly the chosen Q14 codebook row of
            // the reported periodicity, divided by 16384.
            EXPECT_EQ(taps[k * 5 + i], SilkTable_LtpCodebookQ14[periodicity][idx[k] * 5 + i] / 16384.0f);
            sum += taps[k * 5 + i];
        }
        EXPECT_NEAR(sum, 0.8f, 0.25f);
    }
}

TEST(Ltp, DigitalSilenceGivesFiniteTaps)
{
    std::vector<float> r(1000, 0.0f);
    const float gw[4] = {1, 1, 1, 1};
    float taps[20], weights[4][5][5], gain;
    int32_t lags[4] = {100, 100, 100, 100};
    // Starting at 600 leaves room for lag 100 plus the taps' reach inside the buffer.
    SilkLtp_Analysis(taps, weights, &gain, r.data() + 600, lags, gw, 80);
    for (float t : taps)
        EXPECT_TRUE(std::isfinite(t));
    EXPECT_TRUE(std::isfinite(gain));

    // Never positive: the fallback energy is 1.
    const double zero[25] = {};
    const double v[5] = {1, 1, 1, 1, 1};
    const float c[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(SilkLtp_ResidualEnergy(c, zero, v, 0.0), 1.0);

    // A singular matrix is loaded until it factorises.
    double ones[25];
    std::fill(ones, ones + 25, 1.0);
    float b[5];
    // An all-ones 5 × 5 matrix has rank 1.
    SilkLtp_SolveLdl(b, ones, v);
    for (float t : b)
        EXPECT_TRUE(std::isfinite(t));
}

struct ScaleCase {
    float codingGain;
    int first;
    int loss;
    int packetMs;
    int expected;
};

class LtpScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(LtpScale, IndexFollowsGainAndLoss)
{
    const ScaleCase c = GetParam();
    // A zero-initialised state makes each case independent of earlier ones; the call must also
    // store the coding gain it was given.
    SilkPredictionState state{};
    EXPECT_EQ(SilkLtp_ScaleControl(&state, c.codingGain, c.first, c.loss, c.packetMs), c.expected);
    EXPECT_EQ(state.prevLtpCodingGain, c.codingGain);
}

// From a fresh state g = sigmoid(0.5 (gain - 6)): 0.5 at 6 dB, 0.047 at 0 dB.
INSTANTIATE_TEST_SUITE_P(Cases, LtpScale,
                         testing::Values(ScaleCase{6.0f, 0, 10, 20, 0},  // not the packet's first frame
                                         ScaleCase{6.0f, 1, 0, 20, 0},   // 0.5 below 0.95 and 0.8
                                         ScaleCase{30.0f, 1, 0, 20, 2},  // about 1
                                         ScaleCase{6.0f, 1, 2, 20, 1},   // 0.5 not above 0.5, above 0.4
                                         ScaleCase{6.0f, 1, 0, 60, 1},   // three frames count as loss 2
                                         ScaleCase{0.0f, 1, 10, 20, 2},  // only the 0.0 threshold left
                                         ScaleCase{0.0f, 1, 9, 20, 1},   // 0.047 below 0.075, above 0.0
                                         ScaleCase{0.0f, 1, -5, 20, 0})); // negative loss counts as 0

// The whole step on synthetic frames: the chosen indices give the decoder exactly the frame's
// filters, interpolation only once a previous frame exists.
TEST(Prediction, FrameFiltersMatchWhatTheDecoderBuilds)
{
    // The excitation holds 3 frames of 4 subframes of 80 samples. A 3000 pulse every 120 samples
    // over noise of sigma 30 gives a pitch at the lag written into the input.
    const int sub = 80, order = 16, lag = 120;
    std::mt19937 rng(11);
    std::vector<float> a = RandomFormants(rng, order);
    std::vector<float> excitation = Noise(rng, 3 * 4 * sub, 30.0);
    for (size_t n = 0; n < excitation.size(); n += lag)
        excitation[n] += 3000.0f;
    std::vector<float> x = Synthesise(a, excitation);
    // Pitch residual: the known filter's analysis output.
    std::vector<float> res(x.size());
    // The true filter's analysis output serves as the pitch residual, so LTP analysis sees exactly
    // the pulse train plus noise.
    SilkLpc_AnalysisFilter(res.data(), a.data(), x.data(), static_cast<int32_t>(x.size()), order);

    SilkPredictionState state{};
    SilkPredictionInput in{};
    in.order = order;
    in.subframeLength = sub;
    for (int k = 0; k < 4; k++) {
        in.pitchLag[k] = lag;
        in.gain[k] = 100.0f;
    }
    in.speechActivity = 0.8f;
    in.ltpRateWeight = 0.02f;
    in.interpolationEnabled = 1;
    in.survivors = 16;
    in.firstFrameInPacket = 1;
    in.packetMs = 20;
    // Frames 1 and 2 of the signal are analysed (start = 320 and 640), and frame 0 is only
    // history. Both signal types run on each frame in turn with one shared state, so each call
    // sees the NLSFs the previous call left.
    for (int frame = 0; frame < 2; frame++) {
        for (int type : {SILK_VOICED, SILK_UNVOICED}) {
            // A copy is taken before the call, since the call replaces prevNlsfQ and the
            // interpolation must be rebuilt from the old value.
            SilkPredictionState before = state;
            in.signalType = type;
            in.firstFrameAfterReset = frame == 0;
            SilkPredictionFrame out;
            int start = (frame + 1) * 4 * sub;
            SilkPrediction_Coefficients(&state, &out, &in, x.data() + start, res.data() + start);

            int32_t nlsf[SILK_MAX_ORDER], prev[SILK_MAX_ORDER], first[SILK_MAX_ORDER];
            int16_t lpc[2][SILK_MAX_ORDER];
            SilkNlsf_Decode(nlsf, Book(order, type), out.nlsfIndex);
            SilkNlsf_ToLpcStable(lpc[1], nlsf, order);
            for (int k = 0; k < order; k++) {
                prev[k] = std::lround(before.prevNlsfQ[k] * 32768.0f);
                // Interpolates in Q15 with factor 0..4. With prev 1000, nlsf 2000 and factor 2,
                // first is 1000 + (2 × 1000 >> 2) = 1500; factor 4 would give nlsf itself.
                first[k] = prev[k] + ((out.nlsfInterpolation * (nlsf[k] - prev[k])) >> 2);
                EXPECT_EQ(out.lpc[1][k], lpc[1][k] / 4096.0f);
                EXPECT_EQ(state.prevNlsfQ[k], nlsf[k] / 32768.0f);
            }
            // Below 4 the first half-frame uses its own stable filter built from the interpolated
            // NLSFs; at 4 both halves share the frame's filter.
            if (out.nlsfInterpolation < 4)
                SilkNlsf_ToLpcStable(lpc[0], first, order);
            else
                std::copy(lpc[1], lpc[1] + order, lpc[0]);
            for (int k = 0; k < order; k++)
                EXPECT_EQ(out.lpc[0][k], lpc[0][k] / 4096.0f);
            if (frame == 0) {
                // With firstFrameAfterReset set there is no valid previous frame, so no
                // interpolation is chosen.
                EXPECT_EQ(out.nlsfInterpolation, 4);
            }
            for (float e : out.residualEnergy) {
                EXPECT_TRUE(std::isfinite(e));
                EXPECT_GT(e, 0.0f);
            }
            float sd = SpectralDistance(a.data(), out.lpc[1], order);
            std::printf("frame %d %s: LTP coding gain %.1f dB, periodicity %d, scale %d, interpolation %d, "
                        "envelope distance %.2f dB\n",
                        frame, type == SILK_VOICED ? "voiced" : "unvoiced", out.ltpCodingGain, out.periodicity,
                        out.ltpScaleIndex, out.nlsfInterpolation, sd);
            // Voiced frames must find the 120-sample period; unvoiced frames carry no LTP, and
            // their envelope must stay within 4 dB of the true filter.
            if (type == SILK_VOICED) {
                EXPECT_GT(out.ltpCodingGain, 3.0f);
            } else {
                EXPECT_EQ(out.ltpCodingGain, 0.0f);
                for (float t : out.ltpTaps)
                    EXPECT_EQ(t, 0.0f);
                EXPECT_LT(sd, 4.0);
            }
        }
    }
}

} // namespace
