// The device watcher: bursts of change events become one callback on the watcher's thread 100 ms
// after the burst's last event; on the sound server, a new sink and a default change each give one.
#include <gtest/gtest.h>

#include <chrono>

#include "DeviceTestEnv.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "PlatformMedia/AudioDeviceWatcher.h"
#include "PlatformMedia/PulseDeviceManager.h"

namespace {

using namespace DeviceTest;
using Clock = std::chrono::steady_clock;
using PlatformMedia::AudioDeviceEvent;
using PlatformMedia::AudioDeviceWatcher;

// A device layer whose events the test raises.
class ScriptedManager final : public PlatformMediaImpl::AudioDeviceManagerImplBase {
public:
    ScriptedManager() : AudioDeviceManagerImplBase(true) {}
    void Raise(AudioDeviceEvent::Type type) { NotifyChange({type, L"sink:scripted"}); }
};

long long MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

struct BurstCase {
    const char* name;
    std::vector<int> gapsMs;  // before each event after the first
    std::size_t callbacks;
};

class AudioDeviceWatcherBurstTest : public ::testing::TestWithParam<BurstCase> {};

TEST_P(AudioDeviceWatcherBurstTest, CallsOnce100MsAfterEachBurst)
{
    auto manager = std::make_unique<ScriptedManager>();
    ScriptedManager* raw = manager.get();
    WatcherFixture f([&] { return std::move(manager); });
    raw->Raise(AudioDeviceEvent::Activated);
    for (const int gap : GetParam().gapsMs) {
        SleepMs(gap);
        raw->Raise(AudioDeviceEvent::DefaultChanged);
    }
    const Clock::time_point last = Clock::now();
    SleepMs(400);
    ASSERT_EQ(f.Calls().Count(), GetParam().callbacks);
    const long long afterLast = MsBetween(last, f.Calls().Times().back());
    std::printf("callback %lld ms after the last event (goal 100)\n", afterLast);
    EXPECT_GE(afterLast, 95);
    EXPECT_LE(afterLast, 250);
    for (const std::thread::id id : f.Calls().Threads())
        EXPECT_EQ(id, f.ThreadId());
}

INSTANTIATE_TEST_SUITE_P(Bursts, AudioDeviceWatcherBurstTest,
                         ::testing::Values(BurstCase{"OneEvent", {}, 1}, BurstCase{"ThreeEvents40MsApart", {40, 40}, 1},
                                           BurstCase{"TwoEvents150MsApart", {150}, 2}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

TEST(AudioDeviceWatcherTest, DestroyedWithin100MsOfAnEventNeverCalls)
{
    auto manager = std::make_unique<ScriptedManager>();
    ScriptedManager* raw = manager.get();
    WatcherFixture f([&] { return std::move(manager); });
    raw->Raise(AudioDeviceEvent::Disconnected);
    SleepMs(30);
    f.Destroy();
    SleepMs(200);
    EXPECT_EQ(f.Calls().Count(), 0u);
}

TEST(AudioDeviceWatcherDeathTest, AnEmptyCallbackIsABrokenPrecondition)
{
    EXPECT_EXIT(
        {
            iCoreTest::TestThread thread;
            NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "WatcherTest");
            thread.RunSync([&] {
                AudioDeviceWatcher w(log, thread.Thread(), {}, std::make_unique<ScriptedManager>());
            });
        },
        PlatformTest::FatalEnd(), "m_callBackFunc != 0");
}

class AudioDeviceWatcherPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = DevicesServer();
        if (m_server.empty())
            GTEST_SKIP() << "no sound server for device tests: scripts/test-services.sh starts one under VX_TEST_TMP";
        m_fixture = std::make_unique<WatcherFixture>(
            [&] { return std::make_unique<PlatformMediaImpl::PulseDeviceManager>(true, m_server, 3000); });
    }
    void TearDown() override
    {
        m_fixture.reset();
        if (!m_server.empty())
            Pactl(m_server, "set-default-sink vx_spk");
    }

    // Waits for the next callback; the time from start to it.
    long long NextCallback(std::size_t count, Clock::time_point start)
    {
        if (!iCoreTest::WaitFor([&] { return m_fixture->Calls().Count() >= count; }, 3000))
            return -1;
        return MsBetween(start, m_fixture->Calls().Times()[count - 1]);
    }

    std::string m_server;
    std::unique_ptr<WatcherFixture> m_fixture;
};

TEST_F(AudioDeviceWatcherPulseTest, ANewSinkAndADefaultChangeEachGiveOneCallback)
{
    Clock::time_point start = Clock::now();
    Module sink(m_server, NullSink("dev_watch", "WatchedSpeakers"));
    ASSERT_TRUE(sink.Loaded());
    const long long added = NextCallback(1, start);
    std::printf("new sink: callback %lld ms after the load began (goal about 100)\n", added);
    EXPECT_GE(added, 100);
    SleepMs(400);
    EXPECT_EQ(m_fixture->Calls().Count(), 1u);
    bool listed = false;
    for (const PlatformMedia::AudioDevice& d : m_fixture->Watcher().GetDevices(PlatformMedia::AudioDeviceType::Speakers))
        listed = listed || d.m_name == L"WatchedSpeakers";
    EXPECT_TRUE(listed);

    start = Clock::now();
    Pactl(m_server, "set-default-sink dev_watch");
    const long long changed = NextCallback(2, start);
    std::printf("default change: callback %lld ms after pactl began (goal about 100)\n", changed);
    EXPECT_GE(changed, 100);
    SleepMs(400);
    EXPECT_EQ(m_fixture->Calls().Count(), 2u);
}

}  // namespace
