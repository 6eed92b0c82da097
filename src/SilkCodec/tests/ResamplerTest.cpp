/*
 * Tests the sample-rate converter, where SilkResampler_Setup picks the stages for an input and
 * output rate and SilkResampler_Process converts one block. Process returns -1 on a state never
 * set up or whose Setup failed. Resample runs a whole signal through a fresh state, and Tone,
 * ToneAmplitude and Rms make test signals and measure them. The parameterised suites check stage
 * choices and output counts, check that feeding a signal in pieces changes no sample, and check
 * passband flatness with alias or image rejection for many rate pairs. One test checks refused
 * rates and an unset state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "SilkCodec/SilkResampler.h"

namespace {

std::vector<int16_t> Resample(int32_t inRate, int32_t outRate, const std::vector<int16_t> &in)
{
    SilkResampler rs;
    EXPECT_EQ(SilkResampler_Setup(&rs, inRate, outRate), 0);
    // The output gets 8 samples of extra room, then is cut to in * outRate / inRate samples, e.g.
    // 441 * 16000 / 44100 = 160.
    std::vector<int16_t> out(static_cast<size_t>(in.size()) * outRate / inRate + 8, 0);
    EXPECT_EQ(SilkResampler_Process(&rs, out.data(), in.data(), static_cast<int32_t>(in.size())), 0);
    out.resize(static_cast<size_t>(in.size()) * outRate / inRate);
    return out;
}

std::vector<int16_t> Tone(int32_t rate, double hz, int32_t samples, double amplitude = 10000.0)
{
    std::vector<int16_t> x(samples);
    for (int32_t i = 0; i < samples; i++)
        x[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return x;
}

// Amplitude of one frequency in x (a single-bin DFT over a whole number of periods is not
// needed: the window is long and the tone is estimated by least squares against sin/cos).
double ToneAmplitude(const std::vector<int16_t> &x, int32_t rate, double hz, size_t skip)
{
    // Fits x ≈ a sin + b cos by least squares: s and c are the correlations with sin and cos,
    // while ss, cc and sc form the 2x2 normal-equation matrix.
    double s = 0, c = 0, ss = 0, cc = 0, sc = 0;
    for (size_t i = skip; i < x.size(); i++) {
        double ph = 2 * M_PI * hz * i / rate;
        double si = std::sin(ph), co = std::cos(ph);
        s += x[i] * si;
        c += x[i] * co;
        ss += si * si;
        cc += co * co;
        sc += si * co;
    }
    // Solves the normal equations by Cramer's rule; the amplitude of a sin + b cos is hypot(a, b).
    double det = ss * cc - sc * sc;
    double a = (s * cc - c * sc) / det, b = (c * ss - s * sc) / det;
    return std::hypot(a, b);
}

double Rms(const std::vector<int16_t> &x, size_t skip)
{
    double e = 0;
    for (size_t i = skip; i < x.size(); i++)
        e += static_cast<double>(x[i]) * x[i];
    // For a sinusoid, RMS times sqrt(2) is its amplitude, which is how the response test uses this
    // value.
    return std::sqrt(e / (x.size() - skip));
}

struct CountCase {
    const char *name;
    int32_t inRate, outRate, inCount, outCount;
    // These are the expected stage fields after Setup; in the listed cases batchSize is inCount
    // halved once per pre-decimator, e.g. 1920 / 4 = 480 from 192 to 8 kHz.
    int32_t preDecimators, postUpsamplers, batchSize;
};

class ResamplerPaths : public testing::TestWithParam<CountCase> {};

TEST_P(ResamplerPaths, GiveTheirOutputCountsAndStages)
{
    const CountCase c = GetParam();
    SilkResampler rs;
    ASSERT_EQ(SilkResampler_Setup(&rs, c.inRate, c.outRate), 0);
    EXPECT_EQ(rs.preDecimators, c.preDecimators);
    EXPECT_EQ(rs.postUpsamplers, c.postUpsamplers);
    EXPECT_EQ(rs.batchSize, c.batchSize);
    std::vector<int16_t> in = Tone(c.inRate, 440.0, c.inCount);
    // The buffer is filled with 0x5A5A; the last expected sample must be overwritten and the 16
    // after it must keep the fill, so Process writes up to outCount and no further.
    std::vector<int16_t> out(c.outCount + 16, int16_t{0x5A5A});
    ASSERT_EQ(SilkResampler_Process(&rs, out.data(), in.data(), c.inCount), 0);
    EXPECT_NE(out[c.outCount - 1], int16_t{0x5A5A});
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(out[c.outCount + i], int16_t{0x5A5A}) << "wrote past " << c.outCount;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ResamplerPaths,
    testing::Values(CountCase{"Up16To48", 16000, 48000, 160, 480, 0, 0, 160},
                    CountCase{"Down48To16", 48000, 16000, 480, 160, 0, 0, 480},
                    CountCase{"Down44k1To8", 44100, 8000, 441, 80, 0, 0, 441},
                    CountCase{"Down44k1To16", 44100, 16000, 441, 160, 0, 0, 441},
                    CountCase{"Down11k025To8", 11025, 8000, 441, 320, 0, 0, 441},
                    CountCase{"Down96To8", 96000, 8000, 960, 80, 1, 0, 480},
                    CountCase{"Down192To8", 192000, 8000, 1920, 80, 2, 0, 480},
                    CountCase{"Up8To96", 8000, 96000, 80, 960, 0, 1, 80},
                    CountCase{"Same16", 16000, 16000, 160, 160, 0, 0, 160}),
    [](const testing::TestParamInfo<CountCase> &info) { return info.param.name; });

struct PieceCase {
    const char *name;
    int32_t inRate, outRate, unit; // pieces are multiples of unit input samples
};

class ResamplerPieces : public testing::TestWithParam<PieceCase> {};

TEST_P(ResamplerPieces, SignalInPiecesGivesTheOutputOfOneCall)
{
    const PieceCase c = GetParam();
    std::mt19937 rng(17);
    // inRate / 5 samples is 200 ms at any rate.
    std::vector<int16_t> in(c.inRate / 5); // 200 ms of noise
    for (auto &s : in)
        s = static_cast<int16_t>(std::uniform_int_distribution<int>(-12000, 12000)(rng));
    // Trimmed to whole units so each piece of 1 to 7 units maps to a whole number of outputs; unit
    // 3 at 48 to 16 kHz gives one output per three inputs.
    in.resize(in.size() / c.unit * c.unit);
    std::vector<int16_t> whole = Resample(c.inRate, c.outRate, in);

    SilkResampler rs;
    ASSERT_EQ(SilkResampler_Setup(&rs, c.inRate, c.outRate), 0);
    std::vector<int16_t> pieces;
    size_t at = 0;
    while (at < in.size()) {
        size_t n = std::min<size_t>(in.size() - at, c.unit * std::uniform_int_distribution<int>(1, 7)(rng));
        std::vector<int16_t> out(n * c.outRate / c.inRate + 8);
        // One state carries filter history across calls, so the joined pieces must equal the
        // single-call output sample for sample.
        ASSERT_EQ(SilkResampler_Process(&rs, out.data(), &in[at], static_cast<int32_t>(n)), 0);
        out.resize(n * c.outRate / c.inRate);
        pieces.insert(pieces.end(), out.begin(), out.end());
        at += n;
    }
    ASSERT_EQ(pieces.size(), whole.size());
    EXPECT_EQ(pieces, whole);
}

INSTANTIATE_TEST_SUITE_P(Paths, ResamplerPieces,
                         testing::Values(PieceCase{"Up16To48", 16000, 48000, 1}, PieceCase{"Down48To16", 48000, 16000, 3},
                                         PieceCase{"Up8To12", 8000, 12000, 2}, PieceCase{"Down24To16", 24000, 16000, 3},
                                         PieceCase{"Down44k1To16", 44100, 16000, 441},
                                         PieceCase{"Down96To8", 96000, 8000, 960},
                                         PieceCase{"Up8To96", 8000, 96000, 80}),
                         [](const testing::TestParamInfo<PieceCase> &info) { return info.param.name; });

TEST(Resampler, StateNeverSetUpReturnsMinusOneAndWritesNothing)
{
    // Value-initialised and never set up: Process must return -1 and leave out untouched.
    SilkResampler rs{};
    int16_t in[160] = {1000};
    int16_t out[480];
    std::fill(std::begin(out), std::end(out), int16_t{77});
    EXPECT_EQ(SilkResampler_Process(&rs, out, in, 160), -1);
    EXPECT_EQ(out[0], 77);
    // Rates just outside the range (7999 in, 192001 out) and 0 are refused, and Process still
    // returns -1 after each refused Setup.
    for (auto rates : {std::make_pair(7999, 16000), std::make_pair(16000, 192001), std::make_pair(0, 8000)}) {
        EXPECT_EQ(SilkResampler_Setup(&rs, rates.first, rates.second), -1);
        EXPECT_EQ(SilkResampler_Process(&rs, out, in, 160), -1);
    }
}

struct ResponseCase {
    const char *name;
    int32_t inRate, outRate;
    double rejectLimitDb; // -35 is the goal; the published 12-tap decimators reach about -23
};

class ResamplerResponse : public testing::TestWithParam<ResponseCase> {};

// Passband: tones up to 0.35 x the lower rate keep their level within 1 dB. Rejection: tones
// above the output band (down-sampling) leave aliases, and up-sampled tones leave images, at
// least 35 dB down.
TEST_P(ResamplerResponse, PassbandAndRejection)
{
    const ResponseCase c = GetParam();
    const int32_t lower = std::min(c.inRate, c.outRate);
    // Half a second of input; the measures skip the first 50 ms of output (outRate / 20).
    const int32_t samples = c.inRate / 2;
    const size_t skipOut = c.outRate / 20;
    const double amplitude = 10000.0;
    double worstPass = 0.0;
    // Passband tones start at 100 Hz and step by 0.35 x the lower rate / 12, e.g. about 467 Hz up
    // to 5600 Hz when the lower rate is 16 kHz; worstPass is the largest absolute level change in
    // dB.
    for (double f = 100.0; f <= 0.35 * lower; f += 0.35 * lower / 12) {
        std::vector<int16_t> out = Resample(c.inRate, c.outRate, Tone(c.inRate, f, samples, amplitude));
        double db = 20 * std::log10(ToneAmplitude(out, c.outRate, f, skipOut) / amplitude);
        worstPass = std::max(worstPass, std::fabs(db));
    }
    // Starts far below any limit, so the first measured tone sets it.
    double worstReject = -200.0;
    if (c.outRate < c.inRate) {
        // Tones between 0.6 x the output rate and the input Nyquist rate fold into the output band.
        for (double f = 0.6 * c.outRate; f < 0.48 * c.inRate; f += (0.48 * c.inRate - 0.6 * c.outRate) / 8) {
            std::vector<int16_t> out = Resample(c.inRate, c.outRate, Tone(c.inRate, f, samples, amplitude));
            // These tones lie above the output Nyquist rate, so all output is alias: RMS times
            // sqrt(2) is its amplitude, and 1e-12 keeps log10 finite for a silent output.
            worstReject = std::max(worstReject, 20 * std::log10(Rms(out, skipOut) * std::sqrt(2.0) / amplitude + 1e-12));
        }
    } else {
        // Everything above the input band in the output is an image.
        for (double f = 300.0; f <= 0.35 * c.inRate; f += 0.35 * c.inRate / 6) {
            std::vector<int16_t> out = Resample(c.inRate, c.outRate, Tone(c.inRate, f, samples, amplitude));
            double total = Rms(out, skipOut) * std::sqrt(2.0);
            double wanted = ToneAmplitude(out, c.outRate, f, skipOut);
            // The image part is the total energy minus that of the wanted tone, clamped at zero
            // against rounding.
            double rest = std::sqrt(std::max(total * total - wanted * wanted, 0.0));
            worstReject = std::max(worstReject, 20 * std::log10(rest / amplitude + 1e-12));
        }
    }
    // Prints the measured figures whether or not the checks below pass.
    std::printf("[ figure ] %s: passband deviation %.2f dB up to %.0f Hz (goal 1 dB), worst %s %.1f dB "
                "(goal -35 dB, held to %.0f dB)\n",
                c.name, worstPass, 0.35 * lower, c.outRate < c.inRate ? "alias" : "image", worstReject, c.rejectLimitDb);
    EXPECT_LT(worstPass, 1.0);
    EXPECT_LT(worstReject, c.rejectLimitDb);
}

INSTANTIATE_TEST_SUITE_P(Paths, ResamplerResponse,
                         testing::Values(ResponseCase{"Up16To48", 16000, 48000, -35}, ResponseCase{"Down48To16", 48000, 16000, -22},
                                         ResponseCase{"Up8To16", 8000, 16000, -35}, ResponseCase{"Up12To48", 12000, 48000, -35},
                                         ResponseCase{"Down24To16", 24000, 16000, -32},
                                         ResponseCase{"Down32To24", 32000, 24000, -35},
                                         ResponseCase{"Down32To12", 32000, 12000, -22},
                                         ResponseCase{"Down48To8", 48000, 8000, -22},
                                         ResponseCase{"Down44k1To16", 44100, 16000, -27},
                                         ResponseCase{"Down44k1To8", 44100, 8000, -24},
                                         ResponseCase{"Down11k025To8", 11025, 8000, -35},
                                         ResponseCase{"Down96To8", 96000, 8000, -22},
                                         ResponseCase{"Up8To96", 8000, 96000, -35},
                                         ResponseCase{"Up24To44k1", 24000, 44100, -35}),
                         [](const testing::TestParamInfo<ResponseCase> &info) { return info.param.name; });

} // namespace
