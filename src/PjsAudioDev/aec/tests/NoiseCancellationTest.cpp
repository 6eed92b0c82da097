#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "PjsAudioDev/aec/NoiseCancellation.h"
#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "Platform/Base/testing/FatalEnd.h"

namespace {

using namespace VoiceTest;

// Runs x through the suppressor frame by frame.
std::vector<double> Denoise(PjsAudioDev::INoiseCancellation& nc, const std::vector<short>& x, unsigned n)
{
    std::vector<double> out(x.size(), 0.0);
    std::vector<short> frame(n);
    for (std::size_t at = 0; at + n <= x.size(); at += n) {
        std::copy(x.begin() + at, x.begin() + at + n, frame.begin());
        NyDsp::RawFrame<short> raw(frame.data(), n);
        nc.ProcessFrame(raw);
        std::copy(frame.begin(), frame.end(), out.begin() + at);
    }
    return out;
}

std::vector<short> ToShort(const std::vector<double>& x)
{
    std::vector<short> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = ToSample(x[i]);
    return out;
}

class NoiseQualityTest : public ::testing::TestWithParam<unsigned> {};

// White noise at -45 dBFS drops by 10 dB or more after 1 s; speech-like frames keep their level.
TEST_P(NoiseQualityTest, SuppressesNoiseKeepsSpeech)
{
    const unsigned rate = GetParam();
    const unsigned n = rate / 100;
    {
        auto nc = PjsAudioDev::CreateNoiseCancellation(n, rate);
        ASSERT_TRUE(nc->Start());
        const std::vector<short> noise = ToShort(WhiteNoise(3 * rate, -45, 8));
        const std::vector<double> out = Denoise(*nc, noise, n);
        const double drop = PowerRatioDb(ToDouble(noise), out, rate, noise.size());
        std::printf("[ figure ] %u Hz: white noise at -45 dBFS drops %.1f dB after 1 s (goal >= 10 dB)\n", rate, drop);
        EXPECT_GE(drop, 10.0);
    }
    {
        auto nc = PjsAudioDev::CreateNoiseCancellation(n, rate);
        ASSERT_TRUE(nc->Start());
        const std::vector<short> speech = SpeechLike(rate, 6, -20, 17);
        const std::vector<double> out = Denoise(*nc, speech, n);
        const double change = PowerRatioDb(out, ToDouble(speech), rate, speech.size());
        std::printf("[ figure ] %u Hz: speech-like frames change %.2f dB (goal within 1 dB)\n", rate, change);
        EXPECT_LE(std::abs(change), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, NoiseQualityTest, ::testing::Values(16000u, 32000u, 48000u));

// Without state (before Start, after Stop) frames pass bit-identical; Stop without state does nothing.
TEST(NoiseCancellationTest, PassesFramesWithoutState)
{
    auto nc = PjsAudioDev::CreateNoiseCancellation(160, 16000);
    const std::vector<short> noise = ToShort(WhiteNoise(1600, -30, 2));
    EXPECT_EQ(Denoise(*nc, noise, 160), ToDouble(noise));
    nc->Stop();
    ASSERT_TRUE(nc->Start());
    EXPECT_NE(Denoise(*nc, noise, 160), ToDouble(noise));
    nc->Stop();
    nc->Stop();
    EXPECT_EQ(Denoise(*nc, noise, 160), ToDouble(noise));
    ASSERT_TRUE(nc->Start());
}

TEST(NoiseCancellationDeathTest, RefusesWrongFrameAndSecondStart)
{
    auto nc = PjsAudioDev::CreateNoiseCancellation(160, 16000);
    ASSERT_TRUE(nc->Start());
    std::vector<short> frame(480);
    NyDsp::RawFrame<short> raw(frame.data(), 480);
    EXPECT_EXIT(nc->ProcessFrame(raw), PlatformTest::FatalEnd(), "bad frame size, got 480 expected 160");
    EXPECT_EXIT(nc->Start(), PlatformTest::FatalEnd(), "!m_state");
}

}  // namespace
