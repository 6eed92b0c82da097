#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "PjsAudioDev/agc/MicLevel.h"
#include "PjsAudioDev/agc/tests/ProfileFixture.h"

namespace {

// A talker at a fixed level in front of a microphone whose capture follows the device level
// (linear in percent); corrections move the level by their delta within [minimum, 100], as the
// engine's level control does.
struct LoopCase {
    double talkerDbfs;  // RMS of the voiced parts at 100 %
    int startLevel;
    int lowestEnd;
    int highestEnd;
};

class GainLoopTest : public ::testing::TestWithParam<LoopCase>, public AgcTest::ProfileFixture {};

double FramePowerDb(const std::vector<short>& f)
{
    double sum = 0;
    for (short s : f)
        sum += double(s) * s;
    return 10 * std::log10(std::max(sum / f.size(), 1e-3) / 1073741824.0);
}

TEST_P(GainLoopTest, StepsTowardsTheBand)
{
    const LoopCase& c = GetParam();
    int level = c.startLevel;
    int ups = 0, downs = 0;
    std::deque<double> recent;  // frame powers of the last 41 frames, as captured
    PjsAudioDev::MicLevel mic(m_log, 16000, Accessor(), [&](int delta, int minLevel) {
        const double peak = *std::max_element(recent.begin(), recent.end());
        if (delta > 0) {
            ++ups;
            EXPECT_LT(peak, -29.0) << "step up at a fresh peak of " << peak << " dB";
        } else {
            ++downs;
            EXPECT_GT(peak, -9.0) << "step down at a fresh peak of " << peak << " dB";
        }
        level = std::clamp(level + delta, minLevel, 100);
    }, nullptr);
    const std::vector<short> talk = VoiceTest::SpeechLike(16000, 40, c.talkerDbfs, 31);
    std::vector<short> frame(160);
    for (std::size_t at = 0, n = 1; at + 160 <= talk.size(); at += 160, ++n) {
        for (int i = 0; i < 160; ++i)
            frame[i] = VoiceTest::ToSample(talk[at + i] * level / 100.0);
        recent.push_back(FramePowerDb(frame));
        if (recent.size() > 41)
            recent.pop_front();
        mic.ProcessFrame(static_cast<int>(n), NyDsp::RawFrame<short>(frame.data(), 160));
    }
    std::printf("[ figure ] talker at %.0f dBFS from %d %%: %d steps up, %d down, level %d %% at the end "
                "(goal %d..%d)\n",
                c.talkerDbfs, c.startLevel, ups, downs, level, c.lowestEnd, c.highestEnd);
    EXPECT_GE(level, c.lowestEnd);
    EXPECT_LE(level, c.highestEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Talkers, GainLoopTest,
    ::testing::Values(
        // Quiet: up to 100 % at most (one step up per stretch of speech after a pause).
        LoopCase{-45, 80, 100, 100},
        // Loud: down until the peaks are below -9 dB, not below the minimum.
        LoopCase{-3, 100, 5, 60},
        // Comfortable: no step at all.
        LoopCase{-22, 50, 50, 50}));

}  // namespace
