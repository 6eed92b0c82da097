#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <pj/log.h>

#include "ESS/Exception.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/MatchPjAndSysAudioDevs.h"
#include "ProtoTestSupport.h"
#include "Utils/tests/AssertionDeath.h"
#include "VdiVoxmere/DeviceLists.h"
#include "VdiVoxmere/PjMedia.h"

namespace {

using VdiVoxmere::PjMedia;

class PjMediaTest : public ::testing::Test {
protected:
    PjMediaTest() { ::setenv("VX_AUDIO_BACKEND", "virtual", 1); }

    // Runs fn on the test's engine thread with a fresh media world.
    template <class TFn>
    void WithMedia(TFn fn)
    {
        m_thread.RunSync([&] {
            NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
            PjMedia media(log, nullptr, nullptr, {});
            fn(media, log);
        });
    }

    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Voxmere"};
};

TEST_F(PjMediaTest, OnlyTheFirstUnderflowOfEachWorldIsLogged)
{
    for (int world = 0; world < 2; ++world) {
        WithMedia([](PjMedia&, NyLogV2::Log&) {
            for (int i = 0; i < 3; ++i)
                PJ_LOG(4, ("Master/sound", "Underflow, buf_cnt=%d, will generate 1 frame", i));
            PJ_LOG(4, ("Master/sound", "Overflow"));
            PJ_LOG(4, ("Master/sound", "Overflow"));
        });
    }
    const auto underflows = m_capture.Matching("Master/sound Underflow");
    ASSERT_EQ(underflows.size(), 2u);
    EXPECT_EQ(underflows[0], "R.Voxmere.PJSIP|Info|Master/sound Underflow, buf_cnt=0, will generate 1 frame");
    EXPECT_EQ(m_capture.Matching("Master/sound Overflow").size(), 4u);
}

TEST_F(PjMediaTest, LibraryLinesAreTrimmedAndLoggedUnderInfo)
{
    WithMedia([](PjMedia&, NyLogV2::Log&) { PjMedia::PjLogWriter(1, "  fatal line\r\n", 14); });
    EXPECT_EQ(m_capture.Matching("fatal line"), std::vector<std::string>{"R.Voxmere.PJSIP|Info|fatal line"});
}

TEST_F(PjMediaTest, WithoutDriverTheCommandsOnlyLog)
{
    WithMedia([&](PjMedia& media, NyLogV2::Log&) {
        EXPECT_FLOAT_EQ(media.MicLevel(), 1.0f);
        VoxmereControl::StreamStartData start;
        start.m_name = "call-1";
        media.StartStream(start);
        VoxmereControl::GlobalState state;
        state.m_muted = true;
        state.m_micTrackiinkEnabled = true;
        media.ApplyState(state);
        EXPECT_TRUE(media.State().m_muted);
        media.SetAgcEnable(true);
        media.PlayTestSpk(L"/nowhere.mp3");
        EXPECT_TRUE(media.SavedStartData().empty());
    });
    EXPECT_FALSE(m_capture.Matching("PjMedia|Error|Can't run stream call-1. No driver!").empty());
    EXPECT_FALSE(m_capture.Matching("PjMedia|Warning|Skipped ApplyState mute/unmute").empty());
    EXPECT_FALSE(m_capture.Matching("PjMedia|Warning|Can`t ctrl MicTracking. Driver not ready!").empty());
    EXPECT_FALSE(m_capture.Matching("PjMedia|Warning|Can`t ctrl SetAgcEnable. Driver not ready!").empty());
    EXPECT_FALSE(m_capture.Matching("PjMedia|Warning|Can`t ctrl TestSpkDev. Driver not ready!").empty());
}

struct GuardCase {
    const char* name;
    std::function<void(PjMedia&)> command;
    const char* error;
};

class PjMediaErrorTest : public PjMediaTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(PjMediaErrorTest, RaisesForTheGuard)
{
    WithMedia([&](PjMedia& media, NyLogV2::Log&) {
        try {
            GetParam().command(media);
            ADD_FAILURE() << "nothing raised";
        } catch (const ESS::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos) << e.what();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PjMediaErrorTest,
    ::testing::Values(GuardCase{"StopUnknown", [](PjMedia& m) { m.RemoveStream("nobody", false); }, "stream doesn't exist"},
                      GuardCase{"DtmfWithoutDigits",
                                [](PjMedia& m) {
                                    VoxmereControl::DtmfData d;
                                    d.m_streamName = "call-1";
                                    m.SendDtmf(d);
                                },
                                "digits is empty"},
                      GuardCase{"DtmfToUnknown",
                                [](PjMedia& m) {
                                    VoxmereControl::DtmfData d;
                                    d.m_streamName = "call-1";
                                    d.m_digits = "12";
                                    m.SendDtmf(d);
                                },
                                "stream doesn't exist"},
                      GuardCase{"DetectorStopUnknown",
                                [](PjMedia& m) {
                                    VoxmereControl::DtmfDetector d;
                                    d.m_name = "det";
                                    m.SetDtmfDetector(d);
                                },
                                "stream doesn't exist"}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(PjMediaTest, WithoutSystemLayerTheListsHoldTheLibrarysDevices)
{
    WithMedia([](PjMedia&, NyLogV2::Log& log) {
        using PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList;
        const VoxmereControl::AudioDeviceListUpdate update =
            VdiVoxmere::MakeAudioDeviceListUpdate(AudioDevList(log, nullptr, true), AudioDevList(log, nullptr, false));
        ASSERT_EQ(update.m_speakers.m_devices.size(), 1u);
        EXPECT_EQ(update.m_speakers.m_devices[0].m_pjName, L"Virtual Speakers");
        EXPECT_EQ(update.m_speakers.m_devices[0].m_uiName, L"Virtual Speakers");
        EXPECT_EQ(update.m_speakers.m_default, -1);
        EXPECT_FALSE(update.m_speakers.m_input);
        ASSERT_EQ(update.m_microphones.m_devices.size(), 1u);
        EXPECT_EQ(update.m_microphones.m_devices[0].m_uiName, L"Virtual Microphone");
        EXPECT_TRUE(update.m_microphones.m_input);
    });
}

TEST(PjMediaDeath, ASecondWorldIsFatal)
{
    ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
    EXPECT_ASSERTION(
        {
            ProtoTest::TestThread thread;
            thread.RunSync([] {
                NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
                PjMedia first(log, nullptr, nullptr, {});
                PjMedia second(log, nullptr, nullptr, {});
            });
        },
        "!g_pMedia");
    EXPECT_ASSERTION(PjMedia::Instance(), "pMedia");
}

}  // namespace
