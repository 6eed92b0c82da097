/*
 * Checks the microphone level helpers and the engine's level control. WriteMicLevel clamps a
 * percent into 0..100, sets it as a 0..1 volume on the named microphone and logs the result.
 * ReadMicLevel turns the device's reading back into a truncated percent. AudioControl runs the
 * driver's level calls on the engine thread. RecordedVolume keeps every call so the tests can
 * check the device type, name and value, and LogCapture collects the log lines each test compares.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "ProtoTestSupport.h"
#include "VdiVoxmere/AudioControl.h"

namespace {

// A device volume that keeps what is set and reads a given value; sets fail when asked to.
class RecordedVolume final : public PlatformMedia::IAudioDeviceVolumeCtrl {
public:
    std::shared_ptr<void> SubscribeVolume(const Utils::ThreadContext&, PlatformMedia::AudioDeviceType,
                                          const std::wstring&, const VolumeCallback&) override
    {
        return nullptr;
    }
    // Records the device asked for and returns m_reading unchanged, so a test chooses exactly the
    // value that ReadMicLevel converts.
    float GetVolume(PlatformMedia::AudioDeviceType type, const std::wstring& uiName) override
    {
        m_calls.push_back({type, uiName});
        return m_reading;
    }
    // Every set is recorded, even a refused one, so the Refused case still finds 0.5 in m_set;
    // m_setWorks only decides the return value, and with it which log line is written.
    bool SetVolume(PlatformMedia::AudioDeviceType type, const std::wstring& uiName, float volume) override
    {
        m_calls.push_back({type, uiName});
        m_set.push_back(volume);
        return m_setWorks;
    }
    float GetSystemBoost(PlatformMedia::AudioDeviceType, const std::wstring&) override { return -1.0f; }
    std::shared_ptr<Utils::IVirtualDestroy> CreateMuteOtherSounds(NyLogV2::Log&, const std::wstring&) override
    {
        return nullptr;
    }
    float m_reading = 0.0f;
    bool m_setWorks = true;
    std::vector<float> m_set;
    std::vector<std::pair<PlatformMedia::AudioDeviceType, std::wstring>> m_calls;
};

// One set case: the percent passed, whether the device accepts it, the volume expected on the
// device and the single log line expected.
struct SetCase {
    const char* name;
    int level;
    bool works;
    float expectedVolume;
    const char* expectedLine;
};

class MicLevelSetTest : public ::testing::TestWithParam<SetCase> {
protected:
    ProtoTest::LogCapture m_capture;
};

TEST_P(MicLevelSetTest, ClampsToPercentAndLogsTheResult)
{
    const SetCase& c = GetParam();
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
    RecordedVolume volume;
    volume.m_setWorks = c.works;
    VdiVoxmere::WriteMicLevel(volume, L"Headset", c.level, log);
    // The test requires exactly one SetVolume per call, also when the device refuses it.
    ASSERT_EQ(volume.m_set.size(), 1u);
    EXPECT_FLOAT_EQ(volume.m_set[0], c.expectedVolume);
    EXPECT_EQ(volume.m_calls[0].first, PlatformMedia::AudioDeviceType::Microphone);
    EXPECT_EQ(volume.m_calls[0].second, L"Headset");
    EXPECT_EQ(m_capture.Matching("Set mic level"), std::vector<std::string>{c.expectedLine});
}

// Worked numbers: 150 is clamped to 100 and sets 1.0, -5 is clamped to 0 and sets 0.0, and 37 sets
// 0.37. A refused 50 still sets 0.5 but logs at Error with Result: Failed instead of Info with
// Success.
INSTANTIATE_TEST_SUITE_P(
    Levels, MicLevelSetTest,
    ::testing::Values(
        SetCase{"AboveTheTop", 150, true, 1.0f, "R.Voxmere|Info|Set mic level 100% Mic:'Headset' Result: Success"},
        SetCase{"BelowZero", -5, true, 0.0f, "R.Voxmere|Info|Set mic level 0% Mic:'Headset' Result: Success"},
        SetCase{"InRange", 37, true, 0.37f, "R.Voxmere|Info|Set mic level 37% Mic:'Headset' Result: Success"},
        SetCase{"Refused", 50, false, 0.5f, "R.Voxmere|Error|Set mic level 50% Mic:'Headset' Result: Failed"}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// One read case: the device reading, the percent expected and whether the error line is expected.
struct ReadCase {
    const char* name;
    float reading;
    int expectedLevel;
    bool errorLine;
};

class MicLevelReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    ProtoTest::LogCapture m_capture;
};

TEST_P(MicLevelReadTest, TruncatesToPercent)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
    RecordedVolume volume;
    volume.m_reading = GetParam().reading;
    EXPECT_EQ(VdiVoxmere::ReadMicLevel(volume, L"Mic", log), GetParam().expectedLevel);
    EXPECT_EQ(volume.m_calls.at(0).first, PlatformMedia::AudioDeviceType::Microphone);
    const std::vector<std::string> errors = m_capture.Matching("Unable to get device (Mic) volume.");
    EXPECT_EQ(errors.size(), GetParam().errorLine ? 1u : 0u);
    if (GetParam().errorLine) {
        EXPECT_EQ(errors.at(0), "R.Voxmere|Error|Unable to get device (Mic) volume.");
    }
}

// 0.559 gives 55, not 56, so the conversion truncates. A reading of -1.0 comes back as -100
// together with one Error line, so a failed read is not clamped to zero.
INSTANTIATE_TEST_SUITE_P(
    Readings, MicLevelReadTest,
    ::testing::Values(ReadCase{"Full", 1.0f, 100, false}, ReadCase{"Truncated", 0.559f, 55, false},
                      ReadCase{"Silent", 0.0f, 0, false}, ReadCase{"FailedRead", -1.0f, -100, true}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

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
    // The control is made on the engine thread. Its getter and setter note whether they run there,
    // and level holds the value they read and write.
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
    // The calls below go through the driver's interface from the test thread, not from the engine
    // thread.
    Pjsua::IAudioLevelCtrl& driverView = *control;
    EXPECT_EQ(driverView.MaxGainPercent(), 75);
    driverView.SetMicLevel(70);
    // The expected second set is 50, which is the level 70 set just before plus the -20 passed
    // here.
    driverView.CorrectMicGain(-20, 30);
    // Drain waits for the work these calls posted to the engine thread before the results are
    // checked.
    engine.Drain();
    EXPECT_EQ(set, (std::vector<int>{70, 50}));
    EXPECT_TRUE(allOnEngine);
    // GetMicLevel and LastSetLevel are called on the engine thread, and the control is destroyed
    // there too, where it was made.
    engine.RunSync([&] {
        EXPECT_EQ(control->GetMicLevel(), 50);
        EXPECT_EQ(control->LastSetLevel(), 50);
        control.reset();
    });
}

// Reading the level from the test thread, off the engine thread the control was made on, must fail
// the thread-context assertion whose text is matched.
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
