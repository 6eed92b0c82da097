// The device layer on a real sound server (the device tests' server of scripts/test-services.sh):
// lists, name lookup, volumes with their clamping, change events and volume reports, with pactl
// as the other program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceTestEnv.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PlatformMedia/PulseDeviceManager.h"
#include "Utils/TextEncodings.h"

namespace {

using namespace DeviceTest;
using PlatformMedia::AudioDevice;
using PlatformMedia::AudioDeviceEvent;
using PlatformMedia::AudioDeviceType;
using PlatformMedia::AudioDeviceVolumeInfo;
using PlatformMediaImpl::AudioDeviceError;
using PlatformMediaImpl::PulseDeviceManager;

const std::string kLong = "Conference_Room_Speakerphone_Left_Side_1";  // 40 characters
const std::string kCyrillic = "Микрофон_гарнитуры_переговорной_комнаты";

class PulseDeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = DevicesServer();
        if (m_server.empty())
            GTEST_SKIP() << "no sound server for device tests: scripts/test-services.sh starts one under VX_TEST_TMP";
        m_manager = std::make_unique<PulseDeviceManager>(true, m_server, 3000);
    }

    std::vector<AudioDevice> Devices(AudioDeviceType type) { return m_manager->GetDevices(type); }

    static const AudioDevice* Named(const std::vector<AudioDevice>& devs, const std::wstring& name)
    {
        const auto it = std::find_if(devs.begin(), devs.end(), [&](const AudioDevice& d) { return d.m_name == name; });
        return it == devs.end() ? nullptr : &*it;
    }

    std::string m_server;
    std::unique_ptr<PulseDeviceManager> m_manager;
};

TEST_F(PulseDeviceManagerTest, ListsSpeakersFirstWithOneDefaultPerDirectionAndNoMonitors)
{
    ASSERT_EQ(kLong.size(), 40u);
    Module sink(m_server, NullSink("dev_long", kLong));
    Module source(m_server, NullSource("dev_cyr", kCyrillic));
    ASSERT_TRUE(sink.Loaded() && source.Loaded());

    const std::vector<AudioDevice> all = Devices(AudioDeviceType::Any);
    ASSERT_FALSE(all.empty());
    const auto firstMic = std::find_if(all.begin(), all.end(),
                                       [](const AudioDevice& d) { return d.m_type == AudioDeviceType::Microphone; });
    EXPECT_TRUE(std::all_of(firstMic, all.end(), [](const AudioDevice& d) { return d.m_type == AudioDeviceType::Microphone; }));
    for (const AudioDeviceType type : {AudioDeviceType::Speakers, AudioDeviceType::Microphone}) {
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const AudioDevice& d) { return d.m_type == type && d.m_default; }), 1)
            << static_cast<int>(type);
    }
    for (const AudioDevice& d : all) {
        EXPECT_EQ(d.m_name.find(L"Monitor"), std::wstring::npos) << d.m_name;
        EXPECT_EQ(d.m_uiName, d.m_name);
    }

    const AudioDevice* spk = Named(all, L"VxSpeakers");
    const AudioDevice* longSpk = Named(all, Utils::Utf8ToUnicode(kLong));
    const AudioDevice* cyr = Named(all, Utils::Utf8ToUnicode(kCyrillic));
    ASSERT_TRUE(spk && longSpk && cyr);
    EXPECT_EQ(spk->m_id, L"sink:vx_spk");
    EXPECT_TRUE(spk->m_default);
    EXPECT_EQ(longSpk->m_id, L"sink:dev_long");
    EXPECT_EQ(longSpk->m_name.size(), 40u);
    EXPECT_EQ(cyr->m_id, L"source:dev_cyr");
    EXPECT_EQ(cyr->m_type, AudioDeviceType::Microphone);

    EXPECT_EQ(Devices(AudioDeviceType::Speakers).size() + Devices(AudioDeviceType::Microphone).size(), all.size());
    EXPECT_TRUE(Devices(AudioDeviceType::Unknown).empty());
}

TEST_F(PulseDeviceManagerTest, LeavesOutADeviceWithoutDescriptionAndSaysWhy)
{
    // The module reads the quotes as an empty text.
    Module nameless(m_server, "module-null-sink sink_name=dev_nameless rate=48000 channels=1 "
                              "\"sink_properties=device.description=''\"");
    ASSERT_TRUE(nameless.Loaded());
    ASSERT_NE(Pactl(m_server, "list sinks").find("Name: dev_nameless"), std::string::npos);
    RaisedMessages raised;
    const std::vector<AudioDevice> speakers = Devices(AudioDeviceType::Speakers);
    EXPECT_NE(Named(speakers, L"VxSpeakers"), nullptr);
    for (const AudioDevice& d : speakers)
        EXPECT_NE(d.m_id, L"sink:dev_nameless");
    EXPECT_EQ(raised.Messages(),
              std::vector<std::wstring>{L"Could not obtain friendly name for an audio device (Type: Speakers; Name: `` "
                                        L"DeviceId: sink:dev_nameless; Default: no)."});
}

TEST_F(PulseDeviceManagerTest, FindsDevicesByTheirFirst31Characters)
{
    Module sink(m_server, NullSink("dev_long", kLong));
    ASSERT_TRUE(sink.Loaded());
    // A 40-character name that agrees only in its first 31 characters still finds the device.
    const std::wstring other = Utils::Utf8ToUnicode(kLong.substr(0, 31) + "_something_else");
    EXPECT_EQ(m_manager->GetDeviceId(AudioDeviceType::Speakers, other), L"sink:dev_long");
    EXPECT_EQ(m_manager->GetDeviceId(AudioDeviceType::Speakers, L"VxSpeak"), L"sink:vx_spk");
    EXPECT_EQ(m_manager->GetDeviceId(AudioDeviceType::Microphone, L"VxMicrophone"), L"source:vx_mic");
    EXPECT_THROW(m_manager->GetDeviceId(AudioDeviceType::Microphone, L"VxSpeakers"), AudioDeviceError);
    EXPECT_EQ(m_manager->GetVolume(AudioDeviceType::Speakers, L"No such device"), -1.0f);
    EXPECT_FALSE(m_manager->SetVolume(AudioDeviceType::Speakers, L"No such device", 0.5f));
    EXPECT_EQ(m_manager->GetSystemBoost(AudioDeviceType::Microphone, L"VxMicrophone"), 0.0f);
    EXPECT_EQ(m_manager->GetSystemBoost(AudioDeviceType::Microphone, L"No such device"), -1.0f);
    SubscriberThread subscriber;
    EXPECT_FALSE(m_manager->SubscribeVolume(subscriber.Context(), AudioDeviceType::Speakers, L"No such device",
                                            [](const AudioDeviceVolumeInfo&) {}));
}

struct ClampCase {
    const char* name;
    bool mutedBefore;
    float set;
    float read;
    bool mutedAfter;
};

class PulseVolumeClampTest : public PulseDeviceManagerTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(PulseVolumeClampTest, SetsTheClampedLevelAndMuteState)
{
    const ClampCase& c = GetParam();
    Module sink(m_server, NullSink("dev_clamp", "ClampSpeakers"));
    ASSERT_TRUE(sink.Loaded());
    Pactl(m_server, std::string("set-sink-mute dev_clamp ") + (c.mutedBefore ? "1" : "0"));
    EXPECT_TRUE(m_manager->SetVolume(AudioDeviceType::Speakers, L"ClampSpeakers", c.set));
    EXPECT_NEAR(m_manager->GetVolume(AudioDeviceType::Speakers, L"ClampSpeakers"), c.read, 1e-4);
    EXPECT_NE(Pactl(m_server, "get-sink-mute dev_clamp").find(c.mutedAfter ? "yes" : "no"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Levels, PulseVolumeClampTest,
                         ::testing::Values(ClampCase{"AboveOneSetsOne", false, 1.7f, 1.0f, false},
                                           ClampCase{"BelowZeroSetsZeroAndMutes", false, -0.2f, 0.0f, true},
                                           ClampCase{"HalfOnAMutedDeviceUnmutes", true, 0.5f, 0.5f, false},
                                           ClampCase{"ZeroMutes", false, 0.0f, 0.0f, true}),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST_F(PulseDeviceManagerTest, AMutedDeviceReadsZero)
{
    Module sink(m_server, NullSink("dev_mute", "MuteSpeakers"));
    ASSERT_TRUE(sink.Loaded());
    Pactl(m_server, "set-sink-volume dev_mute 40%");
    EXPECT_NEAR(m_manager->GetVolume(AudioDeviceType::Speakers, L"MuteSpeakers"), 0.4f, 1e-3);
    Pactl(m_server, "set-sink-mute dev_mute 1");
    EXPECT_EQ(m_manager->GetVolume(AudioDeviceType::Speakers, L"MuteSpeakers"), 0.0f);
}

TEST_F(PulseDeviceManagerTest, ReportsAnotherProgramsVolumeChangesOnceOnTheSubscribersThreadAndNeverItsOwn)
{
    Module sink(m_server, NullSink("dev_vol", "VolumeSpeakers"));
    ASSERT_TRUE(sink.Loaded());
    Pactl(m_server, "set-sink-volume dev_vol 100%");
    SubscriberThread subscriber;
    Recorder<float> reports;
    std::shared_ptr<void> handle = m_manager->SubscribeVolume(
        subscriber.Context(), AudioDeviceType::Speakers, L"VolumeSpeakers",
        [&](const AudioDeviceVolumeInfo& info) {
            EXPECT_EQ(info.m_type, AudioDeviceType::Speakers);
            EXPECT_EQ(info.m_deviceId, L"sink:dev_vol");
            reports.Add(info.m_volume);
        });
    ASSERT_TRUE(handle);

    Pactl(m_server, "set-sink-volume dev_vol 30%");
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return reports.Count() >= 1; }, 3000));
    SleepMs(300);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NEAR(reports.Values()[0], 0.3f, 1e-3);
    EXPECT_EQ(reports.Threads()[0], subscriber.Id());

    // The engine's own sets, unmuting ones included, are not reported.
    EXPECT_TRUE(m_manager->SetVolume(AudioDeviceType::Speakers, L"VolumeSpeakers", 0.6f));
    EXPECT_TRUE(m_manager->SetVolume(AudioDeviceType::Speakers, L"VolumeSpeakers", 0.0f));
    EXPECT_TRUE(m_manager->SetVolume(AudioDeviceType::Speakers, L"VolumeSpeakers", 0.8f));
    SleepMs(600);
    EXPECT_EQ(reports.Count(), 1u);

    // Muting by another program reads 0.0.
    Pactl(m_server, "set-sink-mute dev_vol 1");
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return reports.Count() >= 2; }, 3000));
    EXPECT_EQ(reports.Values()[1], 0.0f);

    // No report after the handle is released.
    handle.reset();
    Pactl(m_server, "set-sink-mute dev_vol 0");
    SleepMs(300);
    subscriber.Thread().Drain();
    EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(PulseDeviceManagerTest, RaisesEventsForNewAndRemovedDevicesAndDefaultChanges)
{
    Recorder<AudioDeviceEvent> events;
    Utils::NotificationHandle sub = m_manager->Subscribe([&](const AudioDeviceEvent& e) { events.Add(e); });
    const auto has = [&](AudioDeviceEvent::Type type, const std::wstring& id) {
        const auto v = events.Values();
        return std::any_of(v.begin(), v.end(), [&](const AudioDeviceEvent& e) { return e.m_type == type && e.m_deviceId == id; });
    };
    {
        Module sink(m_server, NullSink("dev_events", "EventSpeakers"));
        ASSERT_TRUE(iCoreTest::WaitFor([&] { return has(AudioDeviceEvent::Activated, L"sink:dev_events"); }, 3000));
        Pactl(m_server, "set-default-sink dev_events");
        ASSERT_TRUE(iCoreTest::WaitFor([&] { return has(AudioDeviceEvent::DefaultChanged, L"sink:dev_events"); }, 3000));
        Pactl(m_server, "set-default-sink vx_spk");
        ASSERT_TRUE(iCoreTest::WaitFor([&] { return has(AudioDeviceEvent::DefaultChanged, L"sink:vx_spk"); }, 3000));
    }
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return has(AudioDeviceEvent::Disconnected, L"sink:dev_events"); }, 3000));
    // A sink's monitor source is no device of its own.
    for (const AudioDeviceEvent& e : events.Values())
        EXPECT_EQ(e.m_deviceId.find(L".monitor"), std::wstring::npos) << e.ToString();
}

TEST(PulseDeviceManagerNoServerTest, RaisesAudioDeviceErrorWithoutAServer)
{
    EXPECT_THROW(PulseDeviceManager(true, "unix:/nonexistent/native", 500), AudioDeviceError);
    EXPECT_FALSE(PulseDeviceManager::Reachable("unix:/nonexistent/native", 200));
}

}  // namespace

namespace {

// RMS in dB full scale of the later two thirds of a recording (its start may lag).
double RmsDb(const std::vector<std::int16_t>& s)
{
    const std::size_t a = s.size() / 3;
    if (s.size() <= a + 480)
        return -200;
    double sum = 0;
    for (std::size_t i = a; i < s.size(); ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return 10 * std::log10(sum / static_cast<double>(s.size() - a) / (32768.0 * 32768.0) + 1e-20);
}

TEST_F(PulseDeviceManagerTest, WhileTheDuckingObjectLivesAMusicStreamDropsAndThenReturns)
{
    Module ducking(m_server, "module-role-ducking trigger_roles=phone ducking_roles=music volume=-20dB");
    ASSERT_TRUE(ducking.Loaded());
    const std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    const std::string tone = dir + "/duck-tone-" + std::to_string(::getpid()) + ".raw";
    const std::string recorded = dir + "/duck-rec-" + std::to_string(::getpid()) + ".raw";
    {
        // Longer than the three recordings take on a loaded machine; stopped when they are done.
        std::vector<std::int16_t> samples(48000 * 60);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 48000));
        FILE* f = std::fopen(tone.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(samples.data(), 2, samples.size(), f);
        std::fclose(f);
    }
    const std::string env = "env -u PULSE_SERVER HOME='" + std::string(std::getenv("VX_TEST_TMP")) +
                            "/pulse-devices/home' PULSE_SERVER='" + m_server + "' ";
    const std::string raw = " --raw --format=s16le --rate=48000 --channels=1 ";
    FILE* music = ::popen((env + "pacat --playback" + raw + "--property=media.role=music -d vx_spk '" + tone + "'").c_str(), "r");
    ASSERT_NE(music, nullptr);
    // What the sink plays, from its monitor (the recording takes a moment to begin).
    // A loaded machine may spend most of the recorder's time starting it: a recording shorter than
    // a quarter of a second is taken again.
    const auto record = [&] {
        std::vector<std::int16_t> s;
        for (int attempt = 0; attempt < 4 && s.size() < 12000; ++attempt) {
            s.clear();
            std::system((env + "timeout 2.5 parecord" + raw + "--latency-msec=20 -d vx_spk.monitor '" + recorded + "'").c_str());
            if (FILE* f = std::fopen(recorded.c_str(), "rb")) {
                std::int16_t buf[4096];
                std::size_t n;
                while ((n = std::fread(buf, 2, 4096, f)) > 0)
                    s.insert(s.end(), buf, buf + n);
                std::fclose(f);
            }
            std::remove(recorded.c_str());
        }
        return RmsDb(s);
    };
    // The ducking object's own stream, as the server lists it: the module ducks while it plays.
    const auto phoneStreams = [&] {
        FILE* p = ::popen((env + "pactl list sink-inputs").c_str(), "r");
        int n = 0;
        char line[512];
        while (p != nullptr && std::fgets(line, sizeof(line), p) != nullptr)
            n += std::strstr(line, "media.role = \"phone\"") != nullptr;
        if (p != nullptr)
            ::pclose(p);
        return n;
    };
    const auto waitPhoneStreams = [&](int n) {
        for (int i = 0; i < 100 && phoneStreams() != n; ++i)
            SleepMs(50);
        return phoneStreams() == n;
    };
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "DuckTest");
    SleepMs(300);
    const double before = record();
    auto duck = m_manager->CreateMuteOtherSounds(log, L"VxSpeakers");
    EXPECT_TRUE(duck);
    EXPECT_TRUE(waitPhoneStreams(1));
    // On a loaded machine a recording can catch the ducking for only part of its length (seen once
    // in 2 dB instead of 20): the quietest of a few recordings is the ducked level, the loudest after
    // it the returned one; ducking that never comes, or never goes, still fails.
    SleepMs(300);
    double during = record();
    for (int attempt = 1; attempt < 3 && during >= before - 10; ++attempt)
        during = std::min(during, record());
    duck.reset();
    EXPECT_TRUE(waitPhoneStreams(0));
    SleepMs(300);
    double after = record();
    for (int attempt = 1; attempt < 3 && after <= during + 10; ++attempt)
        after = std::max(after, record());
    std::system(("pkill -f '" + tone + "'").c_str());
    ::pclose(music);
    std::remove(tone.c_str());
    std::printf("music on the monitor: %.1f dBFS before, %.1f while ducked, %.1f after (module volume -20 dB)\n",
                before, during, after);
    EXPECT_LT(during, before - 10);
    EXPECT_GT(after, during + 10);
    EXPECT_FALSE(m_manager->CreateMuteOtherSounds(log, L"No such speaker"));
}

}  // namespace
