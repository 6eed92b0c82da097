#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <pj/log.h>
#include <pjmedia-audiodev/vxsnd_dev.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "AppUtils/AppConfig.h"
#include "ESS/Exception.h"
#include "ESS/tests/AssertionDeath.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/MatchPjAndSysAudioDevs.h"
#include "ProtoTestSupport.h"
#include "Utils/LexicalCast.h"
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

// The system's devices as a device layer would list them.
class ListedDevices final : public PlatformMedia::IAudioDeviceWatcher {
public:
    PlatformMedia::AudioDeviceList GetDevices(PlatformMedia::AudioDeviceType type) const override
    {
        PlatformMedia::AudioDeviceList res;
        for (const auto& dev : m_devices) {
            if (dev.m_type == type)
                res.push_back(dev);
        }
        return res;
    }
    void Add(PlatformMedia::AudioDeviceType type, const std::wstring& name, bool isDefault)
    {
        m_devices.push_back({type, L"id:" + name, name, name, isDefault});
    }
    PlatformMedia::AudioDeviceList m_devices;
};

void ConfigureLibraryDevices(const std::vector<std::pair<const char*, bool>>& devices)
{
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    cfg.mode = PJSUB_VXSND_VIRTUAL;
    cfg.virtual_dev_cnt = static_cast<unsigned>(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        pjsub_vxsnd_virtual_dev& dev = cfg.virtual_devs[i];
        std::snprintf(dev.id, sizeof(dev.id), "d%zu", i);
        std::snprintf(dev.name, sizeof(dev.name), "%s", devices[i].first);
        dev.output_count = devices[i].second ? 1 : 0;
        dev.input_count = devices[i].second ? 0 : 1;
        dev.volume = 1.0;
    }
    pjsub_vxsnd_configure(&cfg);
}

TEST_F(PjMediaTest, ListsPairTheLibrarysDevicesWithTheSystemsAndMarkTheDefault)
{
    // The library cuts names to 31 characters and lists one speaker twice.
    ConfigureLibraryDevices({{"Speakers (USB Audio Device)", true},
                             {"Headset Earphone (Jabra Link 38", true},
                             {"Headset Earphone (Jabra Link 38", true},
                             {"Unknown Output", true},
                             {"Headset Microphone (Jabra Link", false}});
    ListedDevices system;
    system.Add(PlatformMedia::AudioDeviceType::Speakers, L"Speakers (USB Audio Device)", false);
    system.Add(PlatformMedia::AudioDeviceType::Speakers, L"Headset Earphone (Jabra Link 380)", true);
    system.Add(PlatformMedia::AudioDeviceType::Microphone, L"Headset Microphone (Jabra Link 380)", true);
    WithMedia([&](PjMedia&, NyLogV2::Log& log) {
        using PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList;
        const AudioDevList spk(log, &system, false);
        const AudioDevList mic(log, &system, true);
        const VoxmereControl::AudioDeviceListUpdate update = VdiVoxmere::MakeAudioDeviceListUpdate(mic, spk);
        ASSERT_EQ(update.m_speakers.m_devices.size(), 2u);
        EXPECT_EQ(update.m_speakers.m_devices[1].m_pjName, L"Headset Earphone (Jabra Link 38");
        EXPECT_EQ(update.m_speakers.m_devices[1].m_uiName, L"Headset Earphone (Jabra Link 380)");
        EXPECT_EQ(update.m_speakers.m_default, 1);
        ASSERT_EQ(update.m_microphones.m_devices.size(), 1u);
        EXPECT_EQ(update.m_microphones.m_default, 0);
        EXPECT_EQ(PjsAudioDev::MatchPjAndSysAudioDevs::ResolvePjName(spk, L""), L"Headset Earphone (Jabra Link 38");
        EXPECT_EQ(PjsAudioDev::MatchPjAndSysAudioDevs::ResolvePjName(spk, L"Speakers (USB Audio Device)"),
                  L"Speakers (USB Audio Device)");
    });
    pjsub_vxsnd_configure(nullptr);
    EXPECT_EQ(m_capture.Matching("|Error|Duplicate device Headset Earphone (Jabra Link 38 in pjsip!").size(), 1u);
    EXPECT_EQ(m_capture.Matching("|Info|Add sys: `Headset Earphone (Jabra Link 380)` pj: 'Headset Earphone (Jabra "
                                 "Link 38'")
                  .size(),
              1u);
    EXPECT_EQ(m_capture.Matching("res: ok").size(), 4u);
    EXPECT_TRUE(m_capture.Matching("Unknown Output' res: ok").empty());
    // The system's devices as the list's inputs, one device text a line.
    EXPECT_EQ(m_capture
                  .Matching("SysList [sz=2]:\n"
                            "\tType: Speakers; Name: `Speakers (USB Audio Device)` DeviceId: id:Speakers (USB Audio "
                            "Device); Default: no\n"
                            "\tType: Speakers; Name: `Headset Earphone (Jabra Link 380)` DeviceId: id:Headset Earphone "
                            "(Jabra Link 380); Default: YES\nPjList [sz=4]:")
                  .size(),
              1u);
}

// One reading of the library's devices gives both lists as two readings do, with the same records
// in the same order, the microphone list's first; only the reading's own record comes once.
TEST_F(PjMediaTest, BothListsFromOneReadingAreTheListsAndRecordsOfTwo)
{
    ConfigureLibraryDevices({{"Speakers (USB Audio Device)", true},
                             {"Headset Earphone (Jabra Link 38", true},
                             {"Headset Earphone (Jabra Link 38", true},
                             {"Headset Microphone (Jabra Link", false}});
    ListedDevices system;
    system.Add(PlatformMedia::AudioDeviceType::Speakers, L"Speakers (USB Audio Device)", false);
    system.Add(PlatformMedia::AudioDeviceType::Speakers, L"Headset Earphone (Jabra Link 380)", true);
    system.Add(PlatformMedia::AudioDeviceType::Microphone, L"Headset Microphone (Jabra Link 380)", true);
    const std::string reading = "R.Voxmere|Api|PJ call 'pjsua_enum_aud_devs' OK";
    std::size_t readings = 0;
    const auto engineLines = [&] {
        std::vector<std::string> lines;
        readings = 0;
        for (const std::string& line : m_capture.Matching("R.Voxmere|")) {
            if (line == reading)
                ++readings;
            else
                lines.push_back(line);
        }
        m_capture.Clear();
        return lines;
    };
    std::vector<std::string> two;
    std::vector<std::string> one;
    WithMedia([&](PjMedia&, NyLogV2::Log& log) {
        using PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevList;
        m_capture.Clear();
        const AudioDevList mic(log, &system, true);
        const AudioDevList spk(log, &system, false);
        two = engineLines();
        EXPECT_EQ(readings, 2u);
        const auto lists = PjsAudioDev::MatchPjAndSysAudioDevs::MakeAudioDevLists(log, &system);
        one = engineLines();
        EXPECT_EQ(readings, 1u);
        EXPECT_EQ(lists.m_mic.ToString(), mic.ToString());
        EXPECT_EQ(lists.m_spk.ToString(), spk.ToString());
        EXPECT_EQ(lists.m_spk.DefaultIndex(), 1);
    });
    pjsub_vxsnd_configure(nullptr);
    EXPECT_EQ(one, two);
    ASSERT_FALSE(one.empty());
    EXPECT_NE(one.front().find("Creating input AudioDevList from:"), std::string::npos) << one.front();
    EXPECT_NE(one.back().find("|Error|Duplicate device Headset Earphone (Jabra Link 38 in pjsip!"), std::string::npos)
        << one.back();
}

// The configuration is made once per process: each case runs in a child of its own.
struct MicLevelCase {
    const char* name;
    const char* configLine;  // null: no key
    float expected;          // negative: construction raises BadLexicalCast
};

class DefaultMicLevelTest : public ::testing::TestWithParam<MicLevelCase> {};

TEST_P(DefaultMicLevelTest, ComesFromTheConfiguration)
{
    const MicLevelCase& c = GetParam();
    ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mic-level-" + std::to_string(::getpid()) + "-" + c.name);
    std::filesystem::create_directories(dir);
    {
        std::ofstream ini(dir / "config.ini");
        if (c.configLine)
            ini << c.configLine << "\n";
    }
    EXPECT_EXIT(
        {
            AppUtils::AppConfigParams params;
            params.m_configFileName = (dir / "config.ini").wstring();
            AppUtils::AppConfigInstanceSet(params);
            bool ok = true;
            ProtoTest::TestThread thread("Voxmere");
            thread.RunSync([&] {
                NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
                // Twice: a failed construction leaves no live world behind ("!g_pMedia").
                for (int i = 0; i < 2; ++i) {
                    try {
                        PjMedia media(log, nullptr, nullptr, {});
                        ok = ok && media.MicLevel() == c.expected;
                    } catch (const BadLexicalCast& e) {
                        ok = ok && c.expected < 0 && std::string(e.what()).find("value 'abc'") != std::string::npos;
                    }
                }
            });
            thread.Join();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DefaultMicLevelTest,
    ::testing::Values(MicLevelCase{"Absent", nullptr, 1.0f}, MicLevelCase{"Half", "VoxmereDefaultMicLevel=0.5", 0.5f},
                      MicLevelCase{"NoFloat", "VoxmereDefaultMicLevel=abc", -1.0f}),
    [](const ::testing::TestParamInfo<MicLevelCase>& info) { return std::string(info.param.name); });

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
