#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "PjsAudioDev/agc/MicLevel.h"
#include "PjsAudioDev/agc/tests/ProfileFixture.h"
#include "Platform/Base/testing/FatalEnd.h"

namespace {

using PjsAudioDev::MicLevel;

struct Correction {
    int delta;
    int minLevel;
    bool operator==(const Correction&) const = default;
};

class MicLevelTest : public ::testing::Test, public AgcTest::ProfileFixture {
protected:
    std::unique_ptr<MicLevel> Make()
    {
        return std::make_unique<MicLevel>(m_log, 16000, Accessor(),
                                          [this](int d, int m) { m_corrections.push_back({d, m}); }, nullptr);
    }

    // Feeds frames number first..first+count-1 of a constant frame.
    void Feed(MicLevel& level, int first, int count, std::vector<short> frame)
    {
        for (int n = first; n < first + count; ++n)
            level.ProcessFrame(n, NyDsp::RawFrame<short>(frame.data(), 160));
    }

    // Feeds a 440 Hz tone of the given peak, continuous across frames (its frame power wavers).
    void FeedTone(MicLevel& level, int first, int count, double peak)
    {
        std::vector<short> f(160);
        for (int n = first; n < first + count; ++n) {
            for (int i = 0; i < 160; ++i)
                f[i] = static_cast<short>(std::lround(peak * std::sin(2 * 3.14159265358979323846 * 440 *
                                                                      ((n - first) * 160 + i) / 16000.0)));
            level.ProcessFrame(n, NyDsp::RawFrame<short>(f.data(), 160));
        }
    }

    std::vector<Correction> m_corrections;
    std::vector<int> m_levels;
};

std::vector<short> Sine(double peak)
{
    std::vector<short> f(160);
    for (int i = 0; i < 160; ++i)
        f[i] = static_cast<short>(std::lround(peak * std::sin(2 * 3.14159265358979323846 * 1000 * i / 16000.0)));
    return f;
}

TEST_F(MicLevelTest, ActiveOnlyWithEchoCancellationAndCall)
{
    EXPECT_TRUE(Make()->IsActive());
    m_noCalls = true;
    EXPECT_FALSE(Make()->IsActive());
    m_noCalls = false;
    m_profile.Lock()->m_aecEnabled = false;
    auto level = Make();
    EXPECT_FALSE(level->IsActive());
    Feed(*level, 1, 300, Sine(32000));
    EXPECT_TRUE(m_corrections.empty());
    // The switches are read again at frame numbers divisible by 10.
    m_profile.Lock()->m_aecEnabled = true;
    Feed(*level, 301, 9, Sine(100));
    EXPECT_FALSE(level->IsActive());
    Feed(*level, 310, 1, Sine(100));
    EXPECT_TRUE(level->IsActive());
}

TEST_F(MicLevelTest, StepsReachCorrectionWithMinimum)
{
    m_profile.Lock()->m_agcMinLevelPerc = 7;
    auto level = Make();
    Feed(*level, 1, 50, std::vector<short>(160, 0));
    FeedTone(*level, 51, 60, 30000);
    ASSERT_FALSE(m_corrections.empty());
    EXPECT_EQ(m_corrections.front(), (Correction{-5, 7}));
    m_corrections.clear();
    auto quiet = Make();
    // Silence, then frames alternating between two quiet peaks from frame 53 on.
    Feed(*quiet, 1, 52, std::vector<short>(160, 0));
    for (int n = 53; n < 153; ++n)
        Feed(*quiet, n, 1, Sine(n % 2 ? 600 : 400));
    EXPECT_EQ(m_corrections, (std::vector<Correction>{{5, 7}}));
}

TEST_F(MicLevelTest, ThrowingCorrectionEndsSteeringOnce)
{
    int calls = 0;
    MicLevel level(m_log, 16000, Accessor(), [&calls](int, int) {
        ++calls;
        throw std::runtime_error("device gone");
    }, nullptr);
    Feed(level, 1, 50, std::vector<short>(160, 0));
    for (int n = 51; n < 251; ++n) {
        std::vector<short> f = Sine(n % 2 ? 30000 : 20000);
        level.ProcessFrame(n, NyDsp::RawFrame<short>(f.data(), 160));
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(level.IsActive());
}

// Tracking from the first frame number divisible by 10: reports at the 5th and 10th tracked frames
// are 0 %, the 15th reports 45 % of the interval's peak, truncated.
TEST_F(MicLevelTest, TracksSmoothedPeaks)
{
    auto handle = m_profile.Lock()->m_micLevelNotification->CreateHandle([this](int v) { m_levels.push_back(v); });
    m_profile.Lock()->m_micLevelTracking = true;
    auto level = Make();
    std::vector<short> frame = Sine(100);
    frame[17] = 32767;
    Feed(*level, 1, 9, frame);
    EXPECT_TRUE(m_levels.empty());
    Feed(*level, 10, 15, frame);
    EXPECT_EQ(m_levels, (std::vector<int>{0, 0, 44}));
}

TEST_F(MicLevelTest, NegativePeakDoesNotRaiseInterval)
{
    auto handle = m_profile.Lock()->m_micLevelNotification->CreateHandle([this](int v) { m_levels.push_back(v); });
    m_profile.Lock()->m_micLevelTracking = true;
    auto level = Make();
    std::vector<short> frame(160, 0);
    frame[3] = -20000;
    frame[4] = 1000;
    EXPECT_EQ(MicLevel::IntervalMaxValueFromFrame(NyDsp::RawFrame<short>(frame.data(), 160)), -20000);
    Feed(*level, 10, 30, frame);
    EXPECT_EQ(m_levels, std::vector<int>(6, 0));
}

// A sine of peak -6 dBFS reports 50 % once the smoothing has settled.
TEST_F(MicLevelTest, HalfScaleSineReportsFiftyPercent)
{
    auto handle = m_profile.Lock()->m_micLevelNotification->CreateHandle([this](int v) { m_levels.push_back(v); });
    m_profile.Lock()->m_micLevelTracking = true;
    auto level = Make();
    Feed(*level, 10, 400, Sine(16384));
    ASSERT_FALSE(m_levels.empty());
    std::printf("[ figure ] -6 dBFS peak sine: level %d %% (goal 50 %% +- 1)\n", m_levels.back());
    EXPECT_NEAR(m_levels.back(), 50, 1);
}

TEST_F(MicLevelTest, TrackingSwitchedOnRestartsIntervals)
{
    auto handle = m_profile.Lock()->m_micLevelNotification->CreateHandle([this](int v) { m_levels.push_back(v); });
    auto level = Make();
    std::vector<short> frame = Sine(32767);
    Feed(*level, 1, 29, frame);
    m_profile.Lock()->m_micLevelTracking = true;
    Feed(*level, 30, 14, frame);
    EXPECT_EQ(m_levels, (std::vector<int>{0, 0}));
    Feed(*level, 44, 1, frame);
    EXPECT_EQ(m_levels.back(), 44);
    // Switched off, nothing more is reported.
    m_profile.Lock()->m_micLevelTracking = false;
    const auto count = m_levels.size();
    Feed(*level, 45, 100, frame);
    EXPECT_EQ(m_levels.size(), count);
}

struct LabelCase {
    int n;
    const char* text;
};

class TimeLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(TimeLabelTest, Formats)
{
    EXPECT_EQ(MicLevel::TimeLabel(GetParam().n), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Labels, TimeLabelTest,
                         ::testing::Values(LabelCase{2, "00.040"}, LabelCase{50, "01.000"}, LabelCase{0, "00.000"},
                                           LabelCase{5001, "100.020"}));

TEST(MicLevelDeathTest, EmptyCorrectionIsFatal)
{
    AgcTest::ProfileFixture fixture;
    EXPECT_EXIT(MicLevel(fixture.m_log, 16000, fixture.Accessor(), nullptr, nullptr), PlatformTest::FatalEnd(),
                "m_fnCorrectMicGain");
}

}  // namespace
