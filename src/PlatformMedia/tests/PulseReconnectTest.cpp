// The device layer when its sound server goes away and comes back: a server of the test's own,
// ended or killed and started again on the same socket, under the engine's watcher.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DeviceTestEnv.h"
#include "PlatformMedia/PulseDeviceManager.h"

extern char** environ;

namespace {

using namespace DeviceTest;
using PlatformMedia::AudioDeviceType;
using PlatformMediaImpl::PulseDeviceManager;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A sound server run by the test itself, so that it can end it and start it again on the same
// socket. Its devices exist before its socket does (the protocol module is loaded last).
class OwnSoundServer {
public:
    OwnSoundServer()
    {
        const char* tmp = std::getenv("VX_TEST_TMP");
        m_dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/reconnect-pulse-" + std::to_string(::getpid());
        m_server = "unix:" + m_dir + "/native";
        std::system(("mkdir -p '" + m_dir + "/home' && mkdir -p -m 700 '" + m_dir + "/rt'").c_str());
    }
    ~OwnSoundServer()
    {
        Stop(SIGTERM);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    // True once the server answers.
    bool Start()
    {
        const std::string command =
            "exec env -u PULSE_SERVER HOME='" + m_dir + "/home' XDG_RUNTIME_DIR='" + m_dir + "/rt' PULSE_RUNTIME_PATH='" +
            m_dir + "/rt' pulseaudio --daemonize=no --system=no -n --exit-idle-time=-1 --disallow-exit"
            " --use-pid-file=no --log-target=file:" + m_dir + "/pulseaudio.log"
            " --load='module-null-sink sink_name=rc_spk rate=48000 channels=1"
            " sink_properties=device.description=ReconnectSpeakers'"
            " --load='module-null-source source_name=rc_mic rate=48000 channels=1 description=ReconnectMicrophone'"
            " --load='module-native-protocol-unix auth-anonymous=1 socket=" + m_dir + "/native'"
            " </dev/null >/dev/null 2>&1";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            m_pid = 0;
            return false;
        }
        return iCoreTest::WaitFor([&] { return Pactl("info") == 0; }, 15000);
    }

    // Ends the server with the signal and waits until it is gone.
    void Stop(int signal)
    {
        if (m_pid == 0)
            return;
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

    const std::string& Server() const { return m_server; }

    int Pactl(const std::string& args) const
    {
        return std::system(("env -u PULSE_SERVER HOME='" + m_dir + "/home' pactl --server='" + m_server + "' " + args +
                            " >/dev/null 2>&1")
                               .c_str());
    }

private:
    std::string m_dir;
    std::string m_server;
    pid_t m_pid = 0;
};

bool Lists(const PlatformMedia::AudioDeviceList& devices, const std::wstring& name)
{
    for (const auto& d : devices) {
        if (d.m_name == name)
            return true;
    }
    return false;
}

bool HasBothDevices(const PlatformMedia::AudioDeviceList& devices)
{
    return Lists(devices, L"ReconnectSpeakers") && Lists(devices, L"ReconnectMicrophone");
}

class OwnServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v pulseaudio >/dev/null && command -v pactl >/dev/null") != 0)
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(m_server.Start()) << "the test's sound server did not start";
    }

    OwnSoundServer m_server;
};

// The signal that ends the server.
class PulseReconnectTest : public OwnServerTest, public ::testing::WithParamInterface<int> {};

// The engine's two managers: the watcher's, and the volume control's without change events.
TEST_P(PulseReconnectTest, WhileTheServerIsGoneListsAreEmptyAndItsReturnGivesOneCallback)
{
    WatcherFixture watcher([&] { return std::make_unique<PulseDeviceManager>(true, m_server.Server(), 3000); });
    PulseDeviceManager volume(false, m_server.Server(), 3000);
    ASSERT_TRUE(HasBothDevices(watcher.Watcher().GetDevices(AudioDeviceType::Any)));
    ASSERT_GE(volume.GetVolume(AudioDeviceType::Speakers, L"ReconnectSpeakers"), 0.0f);
    // An observer of the speaker, which the user turned down before the server went.
    ASSERT_EQ(m_server.Pactl("set-sink-volume rc_spk 30%"), 0);
    ASSERT_TRUE(iCoreTest::WaitFor(
        [&] { return std::abs(volume.GetVolume(AudioDeviceType::Speakers, L"ReconnectSpeakers") - 0.3f) < 1e-3f; }, 5000));
    SubscriberThread subscriber;
    Recorder<float> reports;
    std::shared_ptr<void> observer = volume.SubscribeVolume(subscriber.Context(), AudioDeviceType::Speakers,
                                                            L"ReconnectSpeakers",
                                                            [&](const PlatformMedia::AudioDeviceVolumeInfo& info) {
                                                                reports.Add(info.m_volume);
                                                            });
    ASSERT_TRUE(observer);

    m_server.Stop(GetParam());
    long long slowest = 0;
    const auto timed = [&](auto call) {
        const auto start = Clock::now();
        const auto result = call();
        slowest = std::max(slowest, MsSince(start));
        return result;
    };
    ASSERT_TRUE(iCoreTest::WaitFor(
        [&] { return timed([&] { return watcher.Watcher().GetDevices(AudioDeviceType::Any); }).empty(); }, 10000));
    // Calls fail plainly while the server is gone.
    EXPECT_EQ(timed([&] { return volume.GetVolume(AudioDeviceType::Speakers, L"ReconnectSpeakers"); }), -1.0f);
    EXPECT_FALSE(timed([&] { return volume.SetVolume(AudioDeviceType::Speakers, L"ReconnectSpeakers", 0.5f); }));
    EXPECT_TRUE(timed([&] {
        try {
            volume.GetVolumeById(AudioDeviceType::Speakers, L"sink:rc_spk");
            return false;
        } catch (const PlatformMediaImpl::AudioDeviceError&) {
            return true;
        }
    }));
    EXPECT_FALSE(timed([&] {
        return volume.SubscribeVolume(subscriber.Context(), AudioDeviceType::Speakers, L"ReconnectSpeakers",
                                      [](const PlatformMedia::AudioDeviceVolumeInfo&) {});
    }));
    // Several tries to reconnect fail meanwhile (their pauses grow from 100 ms to 1 s); the loss itself
    // calls the engine back for nothing.
    SleepMs(1500);
    EXPECT_TRUE(watcher.Watcher().GetDevices(AudioDeviceType::Any).empty());
    EXPECT_EQ(watcher.Calls().Count(), 0u);

    const auto restart = Clock::now();
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return watcher.Calls().Count() >= 1; }, 15000));
    const long long called = MsSince(restart);
    // By the callback the lists are whole again.
    EXPECT_TRUE(HasBothDevices(watcher.Watcher().GetDevices(AudioDeviceType::Any)));
    EXPECT_EQ(watcher.Calls().Threads()[0], watcher.ThreadId());
    // The volume control is back too, and its observer learns the level the new server gave the
    // speaker (a server without a stored level starts it at full), once, on its own thread.
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return reports.Count() >= 1; }, 10000));
    EXPECT_EQ(reports.Values()[0], 1.0f);
    EXPECT_EQ(reports.Threads()[0], subscriber.Id());
    EXPECT_EQ(volume.GetVolume(AudioDeviceType::Speakers, L"ReconnectSpeakers"), 1.0f);
    EXPECT_TRUE(volume.SetVolume(AudioDeviceType::Speakers, L"ReconnectSpeakers", 0.5f));
    // The devices' own events run again: a new sink is one more callback.
    SleepMs(300);
    EXPECT_EQ(watcher.Calls().Count(), 1u);
    ASSERT_EQ(m_server.Pactl("load-module module-null-sink sink_name=rc_new sink_properties=device.description=NewSpeakers"), 0);
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return watcher.Calls().Count() >= 2; }, 10000));
    EXPECT_TRUE(Lists(watcher.Watcher().GetDevices(AudioDeviceType::Speakers), L"NewSpeakers"));
    EXPECT_EQ(reports.Count(), 1u);
    observer.reset();
    std::printf("[ figure ] signal %d: slowest call while the server was gone %lld ms; callback %lld ms after the "
                "server was started again (goal: no call hangs; one callback once the lists are back)\n",
                GetParam(), slowest, called);
    EXPECT_LT(slowest, 5000);
}

INSTANTIATE_TEST_SUITE_P(Ends, PulseReconnectTest, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "Killed" : "Ended");
                         });

// When the manager goes while the server is gone: just after the loss, between two tries, and
// while the server is coming back.
struct DestroyCase {
    const char* name;
    int waitMs;
    bool restart;
};

class PulseReconnectDestroyTest : public OwnServerTest, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(PulseReconnectDestroyTest, TheWatcherGoesWithoutWaiting)
{
    const DestroyCase& c = GetParam();
    WatcherFixture watcher([&] { return std::make_unique<PulseDeviceManager>(true, m_server.Server(), 3000); });
    m_server.Stop(SIGKILL);
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return watcher.Watcher().GetDevices(AudioDeviceType::Any).empty(); }, 10000));
    SleepMs(c.waitMs);
    if (c.restart) {
        ASSERT_TRUE(m_server.Start());
    }
    const auto start = Clock::now();
    watcher.Destroy();
    const long long took = MsSince(start);
    std::printf("[ figure ] %s: watcher destroyed in %lld ms\n", c.name, took);
    EXPECT_LT(took, 5000);
}

INSTANTIATE_TEST_SUITE_P(When, PulseReconnectDestroyTest,
                         ::testing::Values(DestroyCase{"JustAfterTheLoss", 0, false},
                                           DestroyCase{"BetweenTries", 650, false},
                                           DestroyCase{"WhileTheServerReturns", 250, true}),
                         [](const ::testing::TestParamInfo<DestroyCase>& info) { return std::string(info.param.name); });

}  // namespace
