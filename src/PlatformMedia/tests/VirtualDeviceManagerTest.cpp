// The device layer on the virtual devices, driven from another process through the control
// socket: device set, defaults, volume reports and ducking; and the choice of the device layer
// by VX_AUDIO_BACKEND, and each manager ending on the thread that made it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "DeviceTestEnv.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "ProtoTestSupport.h"
#include "PlatformMedia/AudioBackend.h"
#include "PlatformMedia/AudioDeviceVolume.h"
#include "PlatformMedia/PulseDeviceManager.h"
#include "PlatformMedia/VirtualAudioSet.h"
#include "PlatformMedia/VirtualDeviceManager.h"
#include "PlatformMedia/VolumeObserverSet.h"
#include "Utils/TextEncodings.h"
#include "iCore/tests/HeapInUse.h"

namespace {

using namespace DeviceTest;
using PlatformMedia::AudioDevice;
using PlatformMedia::AudioDeviceType;
using PlatformMediaImpl::VirtualAudioSet;
using PlatformMediaImpl::VirtualDeviceManager;

// The control socket of this test process, named before the device set first starts.
const std::string g_controlPath = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vxctl-" + std::to_string(::getpid());
    ::setenv("VX_VIRTUAL_AUDIO_CTL", path.c_str(), 1);
    return path;
}();

// Sends one command from a child process, as another program would; the answer.
std::string Control(const std::string& command)
{
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, g_controlPath.c_str(), sizeof(to.sun_path) - 1);
    int out[2];
    if (::pipe(out) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        const int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un me{};
        me.sun_family = AF_UNIX;
        // An automatic abstract name, so that the answer finds its way back.
        ::bind(s, reinterpret_cast<const sockaddr*>(&me), sizeof(sa_family_t));
        timeval tv{3, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        ::sendto(s, command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        char buf[4096];
        const ssize_t n = ::recv(s, buf, sizeof(buf), 0);
        if (n > 0)
            (void)!::write(out[1], buf, static_cast<std::size_t>(n));
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof(buf))) > 0)
        answer.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return answer;
}

const AudioDevice* Named(const std::vector<AudioDevice>& devs, const std::wstring& name)
{
    for (const AudioDevice& d : devs) {
        if (d.m_name == name)
            return &d;
    }
    return nullptr;
}

const std::string kHeadset = "Гарнитура_с_очень_длинным_названием_40зн";

TEST(VirtualDeviceManagerTest, AnotherProcessChangesTheDevicesTheDefaultsAndTheVolumes)
{
    ASSERT_EQ(Utils::Utf8ToUnicode(kHeadset).size(), 40u);
    WatcherFixture watcher([] { return std::make_unique<VirtualDeviceManager>(true); });
    VirtualDeviceManager volume(false);
    const std::wstring headset = Utils::Utf8ToUnicode(kHeadset);

    // A new speaker: one callback after the burst, listed but not the default.
    ASSERT_EQ(Control("add output vx_head " + kHeadset), "ok");
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return watcher.Calls().Count() >= 1; }, 3000));
    std::vector<AudioDevice> spk = watcher.Watcher().GetDevices(AudioDeviceType::Speakers);
    ASSERT_TRUE(Named(spk, headset));
    EXPECT_EQ(Named(spk, headset)->m_id, L"sink:vx_head");
    EXPECT_FALSE(Named(spk, headset)->m_default);
    EXPECT_EQ(volume.GetDeviceId(AudioDeviceType::Speakers, headset.substr(0, 31) + L"zzz"), L"sink:vx_head");

    // Made the default: one more callback, and it is listed first.
    ASSERT_EQ(Control("default output vx_head"), "ok");
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return watcher.Calls().Count() >= 2; }, 3000));
    spk = watcher.Watcher().GetDevices(AudioDeviceType::Speakers);
    ASSERT_FALSE(spk.empty());
    EXPECT_EQ(spk[0].m_name, headset);
    EXPECT_TRUE(spk[0].m_default);
    EXPECT_EQ(std::count_if(spk.begin(), spk.end(), [](const AudioDevice& d) { return d.m_default; }), 1);

    // Volume changes of the other program reach the subscriber's thread; the own ones do not.
    SubscriberThread subscriber;
    Recorder<float> reports;
    std::shared_ptr<void> handle = volume.SubscribeVolume(subscriber.Context(), AudioDeviceType::Speakers, headset,
                                                          [&](const PlatformMedia::AudioDeviceVolumeInfo& info) {
                                                              EXPECT_EQ(info.m_type, AudioDeviceType::Speakers);
                                                              EXPECT_EQ(info.m_deviceId, L"sink:vx_head");
                                                              reports.Add(info.m_volume);
                                                          });
    ASSERT_TRUE(handle);
    ASSERT_EQ(Control("volume vx_head 0.25"), "ok");
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return reports.Count() >= 1; }, 3000));
    EXPECT_NEAR(reports.Values()[0], 0.25f, 1e-4);
    EXPECT_EQ(reports.Threads()[0], subscriber.Id());
    EXPECT_TRUE(volume.SetVolume(AudioDeviceType::Speakers, headset, 0.7f));
    EXPECT_NEAR(volume.GetVolume(AudioDeviceType::Speakers, headset), 0.7f, 1e-4);
    ASSERT_EQ(Control("mute vx_head 1"), "ok");
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return reports.Count() >= 2; }, 3000));
    EXPECT_EQ(reports.Values()[1], 0.0f);
    EXPECT_EQ(volume.GetVolume(AudioDeviceType::Speakers, headset), 0.0f);
    subscriber.Thread().Drain();
    EXPECT_EQ(reports.Count(), 2u);

    // The state as the other program sees it.
    const std::string dump = Control("dump");
    EXPECT_NE(dump.find("\"id\": \"vx_head\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"mute\": true"), std::string::npos) << dump;

    // A report already posted when the handle goes is not delivered.
    std::promise<void> release;
    subscriber.Thread().RunAsync([waited = release.get_future().share()] { waited.wait(); });
    EXPECT_EQ(Control("mute vx_head 0"), "ok");
    handle.reset();
    release.set_value();
    subscriber.Thread().Drain();
    EXPECT_EQ(reports.Count(), 2u);

    // Removing the default falls back to the next speaker.
    const std::size_t before = watcher.Calls().Count();
    ASSERT_EQ(Control("remove vx_head"), "ok");
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return watcher.Calls().Count() > before; }, 3000));
    spk = watcher.Watcher().GetDevices(AudioDeviceType::Speakers);
    EXPECT_FALSE(Named(spk, headset));
    ASSERT_FALSE(spk.empty());
    EXPECT_TRUE(spk[0].m_default);

    EXPECT_EQ(Control("remove vx_head"), "error: refused");
    EXPECT_EQ(Control("add sideways x y"), "error: direction must be output or input");
    EXPECT_EQ(Control("volume vx_mic loud"), "error: bad value");
    EXPECT_EQ(Control("jump"), "error: unknown command");
}

// The engine's own volume sets are kept only as long as their change events may come: a burst of
// them leaves nothing behind once it is older than that.
TEST(VirtualDeviceManagerTest, ABurstOfOwnVolumeSetsLeavesNoMemoryBehind)
{
    ASSERT_TRUE(VirtualAudioSet::Instance().Add(true, "vx_burst", "Burst Speakers"));
    const std::wstring id = L"sink:vx_burst";
    VirtualDeviceManager manager(false);
    constexpr int kSets = 20000;
    const std::size_t before = iCoreTest::HeapInUse();
    for (int n = 0; n < kSets; ++n)
        ASSERT_TRUE(manager.SetVolumeById(AudioDeviceType::Speakers, id, 0.5f));
    SleepMs(static_cast<int>(PlatformMediaImpl::VolumeObserverSet::kOwnSetWindow.count()) + 100);
    ASSERT_TRUE(manager.SetVolumeById(AudioDeviceType::Speakers, id, 0.5f));
    const std::size_t after = iCoreTest::HeapInUse();
    std::printf("heap in use before %zu, after %d own volume sets %zu\n", before, kSets, after);
    EXPECT_LT(after, before + 128 * 1024);
    EXPECT_TRUE(VirtualAudioSet::Instance().Remove("vx_burst"));
}

TEST(VirtualDeviceManagerTest, DuckingLastsAsLongAsItsObjects)
{
    VirtualDeviceManager manager(false);
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "DuckTest");
    const std::wstring speaker = manager.GetDevices(AudioDeviceType::Speakers).at(0).m_name;
    auto first = manager.CreateMuteOtherSounds(log, speaker);
    auto second = manager.CreateMuteOtherSounds(log, speaker);
    ASSERT_TRUE(first && second);
    EXPECT_NE(VirtualAudioSet::Instance().Dump().find("\"ducking\": 2"), std::string::npos);
    first.reset();
    EXPECT_NE(VirtualAudioSet::Instance().Dump().find("\"ducking\": 1"), std::string::npos);
    second.reset();
    EXPECT_NE(VirtualAudioSet::Instance().Dump().find("\"ducking\": 0"), std::string::npos);
    EXPECT_FALSE(manager.CreateMuteOtherSounds(log, L"No such speaker"));
}

struct ManagerCase {
    const char* name;
    // Makes a manager on the sound server (the device tests' one) or on the virtual devices.
    std::function<std::unique_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase>(const std::string& server)> make;
    bool needsServer;
};

void PrintTo(const ManagerCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceManagerThreadDeathTest : public ::testing::TestWithParam<ManagerCase> {};

// A manager ends on the thread that made it: ended elsewhere, the process ends at once.
TEST_P(DeviceManagerThreadDeathTest, EndingOnAnotherThreadIsAFatalError)
{
    const std::string server = DevicesServer();
    if (GetParam().needsServer && server.empty())
        GTEST_SKIP() << "no sound server for device tests: scripts/test-services.sh starts one under VX_TEST_TMP";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto manager = GetParam().make(server);
            std::thread([&] { manager.reset(); }).join();
            std::fprintf(stderr, "ended elsewhere without a fatal end\n");
            std::exit(0);
        },
        PlatformTest::FatalEnd(), "Invalid thread context");
}

INSTANTIATE_TEST_SUITE_P(
    Managers, DeviceManagerThreadDeathTest,
    ::testing::Values(ManagerCase{"Virtual",
                                  [](const std::string&) -> std::unique_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> {
                                      return std::make_unique<VirtualDeviceManager>(true);
                                  },
                                  false},
                      ManagerCase{"Pulse",
                                  [](const std::string& server) -> std::unique_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> {
                                      return std::make_unique<PlatformMediaImpl::PulseDeviceManager>(true, server, 3000);
                                  },
                                  true}),
    [](const ::testing::TestParamInfo<ManagerCase>& info) { return std::string(info.param.name); });

struct BackendCase {
    const char* name;
    const char* backend;
    bool pulseServer;  // PULSE_SERVER names the device tests' server, else nothing listens there
    bool supported;
    const wchar_t* speaker;     // a listed speaker, or null for none
    const wchar_t* microphone;  // a listed microphone, or null for none
};

class AudioBackendTest : public ::testing::TestWithParam<BackendCase> {};

// Each case in a child process: the choice is made once per process.
TEST_P(AudioBackendTest, ChoosesTheDeviceLayerOncePerProcess)
{
    // A fresh process, not a fork of one that may have chosen already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BackendCase& c = GetParam();
    const std::string server = DevicesServer();
    if (c.pulseServer && server.empty())
        GTEST_SKIP() << "no sound server for device tests: scripts/test-services.sh starts one under VX_TEST_TMP";
    EXPECT_EXIT(
        {
            ::setenv("VX_AUDIO_BACKEND", c.backend, 1);
            ::setenv("PULSE_SERVER", c.pulseServer ? server.c_str() : "unix:/nonexistent/native", 1);
            int failures = 0;
            if (PlatformMedia::AudioDeviceWatcher::IsSupported() != c.supported)
                failures |= 1;
            if (PlatformMedia::AudioDeviceVolume::IsSupported() != c.supported)
                failures |= 2;
            try {
                PlatformMedia::AudioDeviceVolume volume;
                if (!c.supported)
                    failures |= 4;
                // The boost of a listed microphone is found but never read: 0.0; -1.0 for none.
                if (volume.GetSystemBoost(AudioDeviceType::Microphone, c.microphone) != 0.0f ||
                    volume.GetSystemBoost(AudioDeviceType::Microphone, L"No such microphone") != -1.0f)
                    failures |= 16;
                // Other sounds are ducked for a listed speaker only.
                NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "DuckTest");
                if (!volume.CreateMuteOtherSounds(log, c.speaker) || volume.CreateMuteOtherSounds(log, L"No such speaker"))
                    failures |= 32;
            } catch (const PlatformMedia::AudioDeviceVolume::Err&) {
                if (c.supported)
                    failures |= 4;
            }
            const auto devices = PlatformMediaImpl::CreateAudioDeviceManager(false)->GetDevices(AudioDeviceType::Any);
            const bool listed = c.speaker != nullptr && Named(devices, c.speaker) != nullptr;
            if (listed != (c.speaker != nullptr) || (c.speaker == nullptr && !devices.empty()))
                failures |= 8;
            std::fprintf(stderr, "failures %d\n", failures);
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "failures 0");
}

INSTANTIATE_TEST_SUITE_P(
    Backends, AudioBackendTest,
    ::testing::Values(BackendCase{"None", "none", true, false, nullptr, nullptr},
                      BackendCase{"Virtual", "virtual", true, true, L"Virtual Speakers", L"Virtual Microphone"},
                      BackendCase{"Pulse", "pulse", true, true, L"VxSpeakers", L"VxMicrophone"},
                      BackendCase{"AutoWithAServer", "auto", true, true, L"VxSpeakers", L"VxMicrophone"},
                      BackendCase{"AutoWithoutAServer", "auto", false, true, L"Virtual Speakers", L"Virtual Microphone"}),
    [](const ::testing::TestParamInfo<BackendCase>& info) { return std::string(info.param.name); });

// A missing server is what "auto" expects: the choice says so once, as information, and raises
// nothing (each raised exception is an error record in the program's log).
TEST(AudioBackendChoice, AutoWithoutAServerLogsOneInfoLineAndRaisesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("VX_AUDIO_BACKEND", "auto", 1);
            ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
            ProtoTest::LogCapture capture;
            RaisedMessages raised;
            int failures = 0;
            if (PlatformMediaImpl::ChosenAudioBackend() != PlatformMediaImpl::AudioBackend::Virtual)
                failures |= 1;
            PlatformMedia::AudioDeviceVolume volume;
            PlatformMediaImpl::CreateAudioDeviceManager(true)->GetDevices(AudioDeviceType::Any);
            if (!raised.Messages().empty())
                failures |= 2;
            if (!capture.Matching("|Error|").empty())
                failures |= 4;
            if (capture.Matching("AudioBackend|Info|No sound server ready within 1000 ms: the audio devices are virtual")
                    .size() != 1)
                failures |= 8;
            for (const std::string& line : capture.Lines())
                std::fprintf(stderr, "%s\n", line.c_str());
            std::fprintf(stderr, "failures %d\n", failures);
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "failures 0");
}

}  // namespace
