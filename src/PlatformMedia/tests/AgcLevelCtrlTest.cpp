#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PlatformMedia/AgcLevelCtrl.h"
#include "ProtoTestSupport.h"

namespace {

// Readings the device gives back, one per correction, and the corrections to make.
struct Step {
    int reading;
    int delta;
    int minLevel;
    int expectedSet;  // -1: nothing set
};

struct CorrectionCase {
    const char* name;
    std::vector<Step> steps;
};

class AgcLevelCtrlTest : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(AgcLevelCtrlTest, SetsTheExpectedLevels)
{
    ProtoTest::TestThread thread;
    thread.RunSync([&] {
        NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AudioControl");
        int reading = 0;
        std::vector<int> set;
        PlatformMedia::AgcLevelCtrl agc(&log, [&] { return reading; }, [&](int level) { set.push_back(level); });
        for (const Step& step : GetParam().steps) {
            set.clear();
            reading = step.reading;
            agc.Correct(step.delta, step.minLevel);
            if (step.expectedSet < 0)
                EXPECT_TRUE(set.empty()) << "reading " << step.reading;
            else
                EXPECT_EQ(set, std::vector<int>{step.expectedSet}) << "reading " << step.reading;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Corrections, AgcLevelCtrlTest,
    ::testing::Values(
        CorrectionCase{"UpByTen", {{40, 10, 5, 50}, {47, 10, 5, 60}}},
        CorrectionCase{"DownStopsAtTheMinimum", {{40, -20, 30, 30}}},
        CorrectionCase{"ReadingNearTheLastSetCountsAsIt", {{49, 1, 20, 50}, {52, 1, 20, 51}, {70, 1, 20, 71}}},
        CorrectionCase{"NoChangeWritesNothing", {{20, -5, 20, -1}}},
        CorrectionCase{"MinimumRaisesTheLevel", {{22, -5, 20, 20}}},
        CorrectionCase{"UnreadableLevelWritesNothing", {{-100, 10, 5, -1}}},
        CorrectionCase{"ALowFirstReadingIsStillCorrected", {{3, 10, 5, 13}}},
        // Above 100 the level is clamped before it is stored, so the next step down acts.
        CorrectionCase{"StepsDownAfterTheTop", {{95, 20, 5, 100}, {100, 20, 5, -1}, {100, -10, 5, 90}}}),
    [](const ::testing::TestParamInfo<CorrectionCase>& info) { return std::string(info.param.name); });

TEST(AgcLevelCtrl, ACorrectionFromAnotherThreadRunsOnTheObjectsThread)
{
    ProtoTest::TestThread thread;
    std::unique_ptr<PlatformMedia::AgcLevelCtrl> agc;
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AudioControl");
    std::vector<int> set;
    bool onThread = false;
    thread.RunSync([&] {
        agc = std::make_unique<PlatformMedia::AgcLevelCtrl>(&log, [] { return 40; }, [&](int level) {
            set.push_back(level);
            onThread = thread.Thread().InCurrentThreadContext();
        });
    });
    agc->Correct(10, 5);
    thread.Drain();
    EXPECT_EQ(set, std::vector<int>{50});
    EXPECT_TRUE(onThread);
    thread.RunSync([&] { agc.reset(); });
}

}  // namespace
