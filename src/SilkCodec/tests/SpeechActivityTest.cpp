/*
 * Tests the speech activity detector. SilkSpeechActivity_Start prepares a state, and each
 * SilkSpeechActivity_Measure call takes one frame of 16-bit samples and fills a
 * SilkSpeechActivityResult. The result holds activity in Q8, SNR in Q7, tilt in Q15 and one
 * quality per band in Q15. The state follows the noise level from frame to frame, so results
 * depend on earlier frames and each test feeds its frames in order through one state. The tests
 * cover the table sigmoid, digital silence, refused lengths, every 10 and 20 ms frame length from
 * 8 to 24 kHz, a click at a frame's end, made signals and noise that stays on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "SilkCodec/SilkSpeechActivity.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct SigmoidCase {
    int32_t xQ5;
    int32_t expected; // Q15
};

// Lets gtest print a case as sigmoid(x) = value in failure messages.
void PrintTo(const SigmoidCase &c, std::ostream *os)
{
    *os << "sigmoid(" << c.xQ5 << ") = " << c.expected;
}

class TableSigmoid : public testing::TestWithParam<SigmoidCase> {};

// Values of the format's published tables: each segment's start, its slope over 31 steps, the
// saturated ends.
TEST_P(TableSigmoid, GivesThePublishedValue)
{
    EXPECT_EQ(SilkSpeechActivity_Sigmoid(GetParam().xQ5), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    KnownValues, TableSigmoid,
    testing::Values(SigmoidCase{0, 16384}, SigmoidCase{31, 16384 + 237 * 31}, SigmoidCase{32, 23955},
                    SigmoidCase{64, 28861}, SigmoidCase{100, 31213 + 30 * 4}, SigmoidCase{128, 32178},
                    SigmoidCase{159, 32178 + 12 * 31}, SigmoidCase{160, 32548}, SigmoidCase{191, 32765},
                    SigmoidCase{192, 32767}, SigmoidCase{1000, 32767}, SigmoidCase{-31, 16384 - 237 * 31},
                    SigmoidCase{-32, 8812}, SigmoidCase{-64, 3906}, SigmoidCase{-100, 1554 - 30 * 4},
                    SigmoidCase{-128, 589}, SigmoidCase{-159, 589 - 12 * 31}, SigmoidCase{-160, 219},
                    SigmoidCase{-191, 2}, SigmoidCase{-192, 0}, SigmoidCase{-1000, 0}),
    [](const testing::TestParamInfo<SigmoidCase> &info) {
        const int32_t x = info.param.xQ5;
        // Names such as Minus31, since a test name may not hold a minus sign.
        return (x < 0 ? "Minus" : "") + std::to_string(x < 0 ? -x : x);
    });

TEST(SpeechActivity, TableSigmoidFollowsTheCurve)
{
    // Rising over the whole range but where the published fifth segment ends 2 past the sixth's
    // start, and within a step of the true curve.
    int32_t prev = -1;
    double worst = 0;
    for (int32_t x = -200; x <= 200; x++) {
        int32_t v = SilkSpeechActivity_Sigmoid(x);
        // prev - 2 allows the dip of 2 where the fifth segment ends above the sixth's start.
        EXPECT_GE(v, prev - 2) << x;
        prev = v;
        // x / 32 turns the Q5 input into the curve's argument; the saturated ends are left out of
        // the distance.
        if (x > -192 && x < 192)
            worst = std::max(worst, std::abs(v - 32768.0 / (1.0 + std::exp(-x / 32.0))));
    }
    std::printf("[ figure ] table sigmoid: largest distance to the curve %.0f (Q15, goal at most 400)\n", worst);
    EXPECT_LE(worst, 400.0); // chords of a curved function
}

TEST(SpeechActivity, DigitalSilenceGivesActivityTwo)
{
    SilkSpeechActivity vad;
    ASSERT_EQ(SilkSpeechActivity_Start(&vad), 0);
    std::vector<int16_t> frame(320, 0);
    SilkSpeechActivityResult r;
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), 320), 0);
        // Digital silence gives activity 2, not 0, and SNR and tilt 0, in all 50 frames.
        EXPECT_EQ(r.activityQ8, 2);
        EXPECT_EQ(r.snrQ7, 0);
        EXPECT_EQ(r.tiltQ15, 0);
    }
}

TEST(SpeechActivity, BadLengthsAreRefused)
{
    SilkSpeechActivity vad;
    SilkSpeechActivity_Start(&vad);
    std::vector<int16_t> frame(512, 0);
    SilkSpeechActivityResult r;
    // None of these is a 10 or 20 ms length at 8, 12, 16 or 24 kHz (80, 120, 160, 240, 320 or 480
    // samples).
    for (int32_t n : {0, 31, 100, 161, 512, -32})
        EXPECT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), n), -1) << n;
    EXPECT_EQ(vad.counter, 15);
}

// Every frame length of the encoder: 10 and 20 ms at each internal rate.
struct LengthCase {
    int32_t rateKhz;
    int32_t ms;
};

void PrintTo(const LengthCase &c, std::ostream *os)
{
    *os << c.rateKhz << " kHz, " << c.ms << " ms";
}

class SpeechActivityLengths : public testing::TestWithParam<LengthCase> {};

// Each length is measured: digital silence gives activity 2, a loud low tone after quiet noise is
// speech with a tilt towards the lowest band, and every result field is written.
TEST_P(SpeechActivityLengths, EveryFrameLengthOfTheEncoderIsMeasured)
{
    const LengthCase c = GetParam();
    // Samples per frame, e.g. 480 at 24 kHz and 20 ms.
    const int32_t n = c.ms * c.rateKhz;
    SilkSpeechActivity vad;
    ASSERT_EQ(SilkSpeechActivity_Start(&vad), 0);
    std::vector<int16_t> frame(static_cast<size_t>(n), 0);
    SilkSpeechActivityResult r;
    for (int f = 0; f < 10; f++) {
        ASSERT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), n), 0) << "frame " << f;
        EXPECT_EQ(r.activityQ8, 2);
        EXPECT_EQ(r.snrQ7, 0);
        EXPECT_EQ(r.tiltQ15, 0);
    }
    std::mt19937 rng(static_cast<unsigned>(n));
    std::normal_distribution<double> g(0.0, 30.0);
    long t = 0;
    // 2 s of noise of deviation 30, e.g. 100 frames at 20 ms; t counts samples so the tone below
    // continues in phase.
    const int quietFrames = 2000 / c.ms;
    for (int f = 0; f < quietFrames; f++) {
        for (auto &s : frame)
            s = static_cast<int16_t>(std::lround(g(rng)));
        ASSERT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), n), 0);
        t += n;
    }
    int32_t least = 255;
    for (int f = 0; f < 100 / c.ms; f++) {
        for (auto &s : frame) {
            // A 300 Hz tone of amplitude 8000 over the same noise, for 100 ms.
            s = static_cast<int16_t>(std::lround(g(rng) + 8000 * std::sin(2 * kPi * 300.0 * t / (1000.0 * c.rateKhz))));
            t++;
        }
        std::memset(&r, 0x7F, sizeof(r)); // out of every field's range
        ASSERT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), n), 0);
        least = std::min(least, r.activityQ8);
        EXPECT_GE(r.activityQ8, 0);
        EXPECT_LE(r.activityQ8, 255);
        EXPECT_GT(r.snrQ7, 0);
        // A low tone must give a tilt above 8000 in Q15, about 0.24.
        EXPECT_GT(r.tiltQ15, 8000);
        EXPECT_LE(r.tiltQ15, 32767);
        for (int32_t q : r.qualityQ15) {
            EXPECT_GE(q, 0);
            EXPECT_LE(q, 32767);
        }
    }
    std::printf("[ figure ] %d kHz, %d ms: least activity of a loud 300 Hz tone %d/255 (goal at least 200)\n",
                c.rateKhz, c.ms, least);
    EXPECT_GE(least, 200);
}

// The results of a click in a frame's last 8 samples after digital silence, and of the silent
// frame after it.
std::vector<SilkSpeechActivityResult> ClickAtTheEnd(int32_t n)
{
    SilkSpeechActivity vad;
    SilkSpeechActivity_Start(&vad);
    std::vector<int16_t> frame(static_cast<size_t>(n), 0);
    SilkSpeechActivityResult r{};
    // Five silent frames first, so the state has seen only digital silence before the click.
    for (int f = 0; f < 5; f++)
        SilkSpeechActivity_Measure(&vad, &r, frame.data(), n);
    // The last 8 samples, at 8000, form the click.
    std::fill(frame.end() - 8, frame.end(), 8000);
    std::vector<SilkSpeechActivityResult> results(2);
    SilkSpeechActivity_Measure(&vad, &results[0], frame.data(), n);
    std::fill(frame.begin(), frame.end(), 0);
    SilkSpeechActivity_Measure(&vad, &results[1], frame.data(), n);
    return results;
}

// The click lies in the last subframe of every band at every length, so it measures alike: where a
// band's length is no multiple of 4 (10 ms at 8, 12 and 24 kHz, 20 ms at 12 kHz), its subframes
// still cover the band to its last sample.
TEST_P(SpeechActivityLengths, AClickAtTheFramesEndMeasuresAsAtAnEvenlySplitLength)
{
    const LengthCase c = GetParam();
    const std::vector<SilkSpeechActivityResult> even = ClickAtTheEnd(320);  // bands of 40, 40, 80, 160
    const std::vector<SilkSpeechActivityResult> got = ClickAtTheEnd(c.ms * c.rateKhz);
    for (size_t f = 0; f < got.size(); f++) {
        SCOPED_TRACE(f == 0 ? "the click's frame" : "the frame after it");
        EXPECT_EQ(got[f].activityQ8, even[f].activityQ8);
        EXPECT_EQ(got[f].snrQ7, even[f].snrQ7);
        EXPECT_EQ(got[f].tiltQ15, even[f].tiltQ15);
        for (int b = 0; b < SILK_VAD_BANDS; b++)
            EXPECT_EQ(got[f].qualityQ15[b], even[f].qualityQ15[b]) << "band " << b;
    }
    std::printf("[ figure ] %d kHz, %d ms: a click at the frame's end, activity %d/255, SNR %.1f dB\n", c.rateKhz,
                c.ms, got[0].activityQ8, got[0].snrQ7 / 128.0);
}

INSTANTIATE_TEST_SUITE_P(Frames, SpeechActivityLengths,
                         testing::Values(LengthCase{8, 10}, LengthCase{8, 20}, LengthCase{12, 10}, LengthCase{12, 20},
                                         LengthCase{16, 10}, LengthCase{16, 20}, LengthCase{24, 10},
                                         LengthCase{24, 20}),
                         [](const testing::TestParamInfo<LengthCase> &info) {
                             return std::to_string(info.param.rateKhz) + "kHz" + std::to_string(info.param.ms) + "ms";
                         });

// Frames of a signal made per case: after 2 s of quiet noise, the measured frames.
struct VadCase {
    const char *name;
    int rateKhz;
    double toneHz;    // 0: none
    double toneAmp;
    double noiseAmp;  // during the measured frames
    int minActivity;  // Q8
    int maxActivity;
    int tiltSign;     // sign of the tilt expected, 0 for any
};

class SpeechActivityCases : public testing::TestWithParam<VadCase> {};

TEST_P(SpeechActivityCases, DecisionsOnMadeSignals)
{
    const VadCase c = GetParam();
    // 20 ms frames, e.g. 320 samples at 16 kHz.
    const int n = 20 * c.rateKhz;
    std::mt19937 rng(c.rateKhz);
    std::normal_distribution<double> g(0.0, 1.0);
    SilkSpeechActivity vad;
    SilkSpeechActivity_Start(&vad);
    SilkSpeechActivityResult r{};
    std::vector<int16_t> frame(n);
    long t = 0;
    // 100 frames of 20 ms make the 2 s of quiet noise at deviation 30.
    for (int f = 0; f < 100; f++) {
        for (auto &s : frame)
            s = static_cast<int16_t>(std::lround(30.0 * g(rng)));
        SilkSpeechActivity_Measure(&vad, &r, frame.data(), n);
        t += n;
    }
    double meanActivity = 0;
    int32_t tilt = 0, quality0 = 0, quality3 = 0;
    // Half a second is measured; activity is averaged over it, while tilt and the band qualities
    // come from the last frame.
    const int measured = 25;
    for (int f = 0; f < measured; f++) {
        for (auto &s : frame) {
            double v = c.noiseAmp * g(rng) + c.toneAmp * std::sin(2.0 * kPi * c.toneHz * t / (1000.0 * c.rateKhz));
            // Clamped so that tone plus noise beyond the 16-bit range saturates instead of
            // wrapping in the cast.
            s = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
            t++;
        }
        ASSERT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), n), 0);
        EXPECT_GE(r.activityQ8, 0);
        EXPECT_LE(r.activityQ8, 255);
        meanActivity += r.activityQ8 / static_cast<double>(measured);
        tilt = r.tiltQ15;
        quality0 = r.qualityQ15[0];
        quality3 = r.qualityQ15[3];
    }
    std::printf("[ %s ] mean activity %.0f/255, last SNR %.1f dB, tilt %.2f, band qualities %.2f .. %.2f\n",
                c.name, meanActivity, r.snrQ7 / 128.0, tilt / 32768.0, quality0 / 32768.0, quality3 / 32768.0);
    EXPECT_GE(meanActivity, c.minActivity);
    EXPECT_LE(meanActivity, c.maxActivity);
    // A tiltSign of 0 skips this check; otherwise the tilt must pass ±8000 in Q15 in the expected
    // direction.
    if (c.tiltSign > 0) {
        EXPECT_GT(tilt, 8000);
    }
    if (c.tiltSign < 0) {
        EXPECT_LT(tilt, -8000);
    }
}

// The bounds apply to the mean activity in Q8; noise of 1000 against the earlier 30 is 20
// log10(33.3) ≈ 30.5 dB louder.
INSTANTIATE_TEST_SUITE_P(
    Signals, SpeechActivityCases,
    testing::Values(VadCase{"steady noise", 16, 0, 0, 30, 0, 60, 0},
                    VadCase{"silence after noise", 16, 0, 0, 0, 0, 10, 0},
                    VadCase{"loud 300 Hz tone", 16, 300, 8000, 30, 200, 255, 1},
                    VadCase{"loud 6 kHz tone", 16, 6000, 8000, 30, 200, 255, -1},
                    VadCase{"loud 300 Hz tone, 8 kHz", 8, 300, 8000, 30, 200, 255, 1},
                    VadCase{"noise 30 dB louder", 24, 0, 0, 1000, 150, 255, 0}),
    [](const auto &info) {
        std::string s;
        // Keeps only letters and digits, e.g. "loud 300 Hz tone, 8 kHz" becomes loud300Hztone8kHz.
        for (const char *p = info.param.name; *p; p++)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                s += *p;
        return s;
    });

// Noise that stays on is learnt: activity falls back as the noise levels follow it.
TEST(SpeechActivity, NoiseThatStaysIsLearnt)
{
    SilkSpeechActivity vad;
    SilkSpeechActivity_Start(&vad);
    std::mt19937 rng(2);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<int16_t> frame(320);
    SilkSpeechActivityResult r{};
    // Feeds Gaussian noise of the given deviation through the shared state and returns the mean
    // activity over those frames.
    auto run = [&](double amp, int frames) {
        double mean = 0;
        for (int f = 0; f < frames; f++) {
            for (auto &s : frame)
                s = static_cast<int16_t>(std::lround(amp * g(rng)));
            SilkSpeechActivity_Measure(&vad, &r, frame.data(), 320);
            mean += r.activityQ8 / static_cast<double>(frames);
        }
        return mean;
    };
    // 2 s at deviation 30, then 200 ms at 1000: the step must read as activity above 150.
    run(30, 100);
    double onset = run(1000, 10);
    // 30 s more of the loud noise, after which 50 frames (1 s) must average below 80.
    run(1000, 1500);
    double later = run(1000, 50);
    std::printf("noise step of 30 dB: activity %.0f at onset, %.0f after 30 s\n", onset, later);
    EXPECT_GT(onset, 150);
    EXPECT_LT(later, 80);
}

} // namespace
