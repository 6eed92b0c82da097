#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "ProtoTestSupport.h"
#include "VdiVoxmere/AudioControl.h"

namespace {

// The driver calls the level control from its own thread; the getter and setter must only ever
// run on the engine thread.
TEST(AudioControl, DriverCallsRunOnTheEngineThread)
{
    ProtoTest::TestThread engine("Voxmere");
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
    std::unique_ptr<VdiVoxmere::AudioControl> control;
    int level = 40;
    std::vector<int> set;
    bool allOnEngine = true;
    engine.RunSync([&] {
        control = std::make_unique<VdiVoxmere::AudioControl>(
            log,
            [&] {
                allOnEngine = allOnEngine && engine.Thread().InCurrentThreadContext();
                return level;
            },
            [&](int l) {
                allOnEngine = allOnEngine && engine.Thread().InCurrentThreadContext();
                set.push_back(l);
                level = l;
            });
    });
    Pjsua::IAudioLevelCtrl& driverView = *control;
    EXPECT_EQ(driverView.MaxGainPercent(), 75);
    driverView.SetMicLevel(70);
    driverView.CorrectMicGain(-20, 30);
    engine.Drain();
    EXPECT_EQ(set, (std::vector<int>{70, 50}));
    EXPECT_TRUE(allOnEngine);
    engine.RunSync([&] {
        EXPECT_EQ(control->GetMicLevel(), 50);
        EXPECT_EQ(control->LastSetLevel(), 50);
        control.reset();
    });
}

TEST(AudioControlDeath, ReadingTheLevelOffTheEngineThread)
{
    EXPECT_ASSERTION(
        {
            ProtoTest::TestThread engine("Voxmere");
            NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
            std::unique_ptr<VdiVoxmere::AudioControl> control;
            engine.RunSync([&] { control = std::make_unique<VdiVoxmere::AudioControl>(log, [] { return 1; }, [](int) {}); });
            control->GetMicLevel();
        },
        "getMsgThread().InCurrentThreadContext()");
}

}  // namespace
