#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "SilkCodec/SilkSpeechActivity.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(SpeechActivity, TableSigmoidKnownValues)
{
    EXPECT_EQ(SilkSpeechActivity_Sigmoid(0), 16384);
    EXPECT_EQ(SilkSpeechActivity_Sigmoid(-128), 589);
    EXPECT_EQ(SilkSpeechActivity_Sigmoid(32), 23955);
    EXPECT_EQ(SilkSpeechActivity_Sigmoid(191), 32549 + 4 * 31);
    EXPECT_EQ(SilkSpeechActivity_Sigmoid(192), 32767);
    EXPECT_EQ(SilkSpeechActivity_Sigmoid(-192), 0);
    // Monotone over the whole range, within a step of the true curve.
    int32_t prev = -1;
    for (int32_t x = -200; x <= 200; x++) {
        int32_t v = SilkSpeechActivity_Sigmoid(x);
        EXPECT_GE(v, prev);
        prev = v;
        if (x > -192 && x < 192) {
            EXPECT_NEAR(v, 32768.0 / (1.0 + std::exp(-x / 32.0)), 400.0) << x; // chords of a curved function
        }
    }
}

TEST(SpeechActivity, DigitalSilenceGivesActivityTwo)
{
    SilkSpeechActivity vad;
    ASSERT_EQ(SilkSpeechActivity_Start(&vad), 0);
    std::vector<int16_t> frame(320, 0);
    SilkSpeechActivityResult r;
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), 320), 0);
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
    for (int32_t n : {0, 31, 100, 161, 512, -32})
        EXPECT_EQ(SilkSpeechActivity_Measure(&vad, &r, frame.data(), n), -1) << n;
    EXPECT_EQ(vad.counter, 15);
}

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
    const int n = 20 * c.rateKhz;
    std::mt19937 rng(c.rateKhz);
    std::normal_distribution<double> g(0.0, 1.0);
    SilkSpeechActivity vad;
    SilkSpeechActivity_Start(&vad);
    SilkSpeechActivityResult r{};
    std::vector<int16_t> frame(n);
    long t = 0;
    for (int f = 0; f < 100; f++) {
        for (auto &s : frame)
            s = static_cast<int16_t>(std::lround(30.0 * g(rng)));
        SilkSpeechActivity_Measure(&vad, &r, frame.data(), n);
        t += n;
    }
    double meanActivity = 0;
    int32_t tilt = 0, quality0 = 0, quality3 = 0;
    const int measured = 25;
    for (int f = 0; f < measured; f++) {
        for (auto &s : frame) {
            double v = c.noiseAmp * g(rng) + c.toneAmp * std::sin(2.0 * kPi * c.toneHz * t / (1000.0 * c.rateKhz));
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
    if (c.tiltSign > 0) {
        EXPECT_GT(tilt, 8000);
    }
    if (c.tiltSign < 0) {
        EXPECT_LT(tilt, -8000);
    }
}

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
    run(30, 100);
    double onset = run(1000, 10);
    run(1000, 1500);
    double later = run(1000, 50);
    std::printf("noise step of 30 dB: activity %.0f at onset, %.0f after 30 s\n", onset, later);
    EXPECT_GT(onset, 150);
    EXPECT_LT(later, 80);
}

} // namespace
