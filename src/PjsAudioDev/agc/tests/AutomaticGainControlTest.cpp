#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

#include "AppUtils/AppConfig.h"
#include "AppUtils/CfgExtensions.h"
#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/agc/AutomaticGainControl.h"
#include "Platform/Base/testing/FatalEnd.h"

namespace {

using namespace PjsAudioDev::Agc;

const double kPi = 3.14159265358979323846;

// A frame of 160 samples: a sine of the given peak plus a DC offset.
std::vector<short> Frame(double peak, double dc = 0, int phaseStart = 0)
{
    std::vector<short> f(160);
    for (int i = 0; i < 160; ++i)
        f[i] = static_cast<short>(std::lround(dc + peak * std::sin(2 * kPi * 440 * (phaseStart + i) / 16000.0)));
    return f;
}

// The steps of a run of frames at the given peaks (one entry per frame).
std::vector<tagGainStep> Steps(AutomaticGainControl& agc, const std::vector<double>& peaks, double dc = 0)
{
    std::vector<tagGainStep> steps;
    int at = 0;
    for (double peak : peaks) {
        std::vector<short> f = Frame(peak, dc, at);
        at += 160;
        steps.push_back(agc.Process(f.data(), 160));
    }
    return steps;
}

std::vector<double> Repeat(double peak, int frames)
{
    return std::vector<double>(frames, peak);
}

// Frames alternating between two peaks, the first at hi: the quieter frames lie below the held peak.
std::vector<double> Alternate(double hi, double lo, int frames)
{
    std::vector<double> out;
    for (int i = 0; i < frames; ++i)
        out.push_back(i % 2 ? lo : hi);
    return out;
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int Count(const std::vector<tagGainStep>& steps, tagGainStep which)
{
    return static_cast<int>(std::count(steps.begin(), steps.end(), which));
}

class AgcTest : public ::testing::Test {
protected:
    std::unique_ptr<AutomaticGainControl> Make(const char* powerType = "0")
    {
        QFile file(m_dir.filePath("config.ini"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("AgcFramePowerType=") + powerType + "\n");
        file.close();
        // The configuration's extensions are set once per process; cases of a suite share one.
        AppUtils::detail::ResetCfgExtensionsForTest();
        AppUtils::AppConfigParams params;
        params.m_configFileName = m_dir.filePath("config.ini").toStdWString();
        m_config = std::make_unique<AppUtils::AppConfig>(params);
        return std::make_unique<AutomaticGainControl>(m_log, 16000, m_config.get());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<AppUtils::AppConfig> m_config;
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "AgcTest"};
};

// Peaks: full scale 32768, so a sine of peak A has power A^2/2; -29 dB of full scale in power is a
// sine of peak about 1640, -9 dB about 16400.
TEST_F(AgcTest, FirstTenFramesNeverStep)
{
    auto agc = Make();
    const auto steps = Steps(*agc, Repeat(32000, 11));
    EXPECT_EQ(Count(steps, gsNone), 10 + (steps[10] == gsNone ? 1 : 0));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(steps[i], gsNone) << i;
}

TEST_F(AgcTest, SilenceNeverSteps)
{
    auto agc = Make();
    const auto steps = Steps(*agc, Repeat(0, 2000));
    EXPECT_EQ(Count(steps, gsNone), 2000);
}

TEST_F(AgcTest, LevelsBetweenThresholdsNeverStep)
{
    auto agc = Make();
    // Speech bursts after pauses, peaks between -29 and -9 dB of full scale.
    std::vector<double> peaks = Repeat(10, 50);
    for (double peak : {2500.0, 6000.0, 12000.0, 3000.0})
        peaks = Join(Join(peaks, Repeat(peak, 60)), Repeat(10, 50));
    const auto steps = Steps(*agc, peaks);
    EXPECT_EQ(Count(steps, gsNone), static_cast<int>(steps.size()));
}

// A steady loud tone after silence: its frames count as speech from the first; the fast power
// reaches the tone's power (the frame is then not above the peak) at frame 74: decisions 76, 87
// and 98 step down fast while the peak is fresh; every step falls on a decision frame.
TEST_F(AgcTest, LoudToneStepsDownFastWhilePeakIsFresh)
{
    auto agc = Make();
    const auto steps = Steps(*agc, Join(Repeat(10, 50), Repeat(30000, 100)));
    std::vector<int> downs;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == gsDownFast)
            downs.push_back(static_cast<int>(i));
        else
            EXPECT_EQ(steps[i], gsNone) << i;
    }
    ASSERT_GE(downs.size(), 3u);
    EXPECT_EQ(std::vector<int>(downs.begin(), downs.begin() + 3), (std::vector<int>{76, 87, 98}));
    for (int at : downs)
        EXPECT_EQ(at % 11, 10) << at;
}

TEST_F(AgcTest, ModeratelyLoudStepsDown)
{
    auto agc = Make();
    const auto steps = Steps(*agc, Join(Repeat(10, 50), Repeat(20000, 40)));
    EXPECT_GE(Count(steps, gsDown), 2);
    EXPECT_EQ(Count(steps, gsDownFast), 0);
}

TEST_F(AgcTest, QuietTalkerGetsOneStepUpPerStretch)
{
    auto agc = Make();
    // Decisions at frames 54 (four speech frames: none) and 65 (a quieter frame below the fresh peak).
    const auto first = Steps(*agc, Join(Repeat(10, 52), Alternate(800, 500, 200)));
    EXPECT_EQ(first[65], gsUpFast);
    EXPECT_EQ(Count(first, gsUpFast), 1);
    EXPECT_EQ(Count(first, gsUp) + Count(first, gsDown) + Count(first, gsDownFast), 0);
    // A pause lets the next stretch step up once more. Only the stretch's first decision can: the
    // pauses put it on a quieter frame (frames 318 and 582 of the run).
    const auto second = Steps(*agc, Join(Repeat(10, 61), Alternate(800, 500, 200)));
    EXPECT_EQ(Count(second, gsUpFast), 1);
    // A slightly louder talker (between -33 and -29 dB) gets the small step.
    const auto third = Steps(*agc, Join(Repeat(10, 64), Alternate(1400, 1000, 200)));
    EXPECT_EQ(Count(third, gsUp), 1);
    EXPECT_EQ(Count(third, gsUpFast), 0);
}

// A DC offset of 8000 with silence: classic power counts it as loud speech, DC removal does not.
struct DcCase {
    const char* powerType;
    bool stepsDown;
};

class AgcDcTest : public AgcTest, public ::testing::WithParamInterface<DcCase> {};

TEST_P(AgcDcTest, DcOffsetCountsOnlyForClassic)
{
    auto agc = Make(GetParam().powerType);
    const auto steps = Steps(*agc, Join(Repeat(10, 50), Repeat(0, 100)), 0);
    std::vector<short> dc(160, 20000);
    std::vector<tagGainStep> dcSteps;
    for (int i = 0; i < 100; ++i)
        dcSteps.push_back(agc->Process(dc.data(), 160));
    EXPECT_EQ(Count(dcSteps, gsDownFast) > 0, GetParam().stepsDown);
    EXPECT_EQ(Count(steps, gsNone), static_cast<int>(steps.size()));
}

INSTANTIATE_TEST_SUITE_P(PowerTypes, AgcDcTest,
                         ::testing::Values(DcCase{"0", true}, DcCase{"1", false},
                                           // Not a usable value: this platform's default, classic.
                                           DcCase{"x", true}, DcCase{"7", true}));

TEST_F(AgcTest, WrongFrameLengthIsFatal)
{
    auto agc = Make();
    std::vector<short> f(320);
    EXPECT_EXIT(agc->Process(f.data(), 320), PlatformTest::FatalEnd(), "nSamples == m_frameSize");
}

}  // namespace
