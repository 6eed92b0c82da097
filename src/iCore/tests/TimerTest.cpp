#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ESS/Exception.h"
#include "ESS/ExceptionHook.h"
#include "ESS/tests/AssertionDeath.h"
#include "iCore/MsgTimer.h"
#include "iCore/TimerThread.h"
#include "iCore/TimerThreadUser.h"
#include "iCore/tests/FakeTicks.h"
#include "iCore/tests/ThreadFixture.h"

namespace {

using iCoreTest::FakeTicks;
using iCoreTest::Probe;
using iCoreTest::TestThread;
using Clock = std::chrono::steady_clock;

// Two timers whose events it records, "A" and "B", in the order they run.
class TimerOwner : public Probe {
public:
    explicit TimerOwner(iCore::MsgThread& thread, ThreadOwnershipMode mode = OwnedByCreator) : Probe(thread, mode)
    {
        for (iCore::MsgTimerT<int>* timer : {&m_a, &m_b}) {
            timer->InitOwner(this);
            timer->BindEvent(this, &TimerOwner::OnTimer);
        }
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::size_t Count() const { return Events().size(); }
    void OnTimerFor(iCore::IMsgTimer*) {}

    iCore::MsgTimerT<int> m_a;
    iCore::MsgTimerT<int> m_b;
    std::atomic<Clock::time_point::rep> m_lastFiredAt{0};

private:
    void OnTimer(iCore::MsgTimerT<int>* timer)
    {
        CheckContext();
        m_lastFiredAt = Clock::now().time_since_epoch().count();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(timer == &m_a ? "A" : "B");
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The clock is set before Begin() makes the thread: the timer thread, made with the first
// message thread, then starts on that reading, and a clock set later does not look like a jump.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { m_ticks = FakeTicks::Install(); }
    void Begin()
    {
        m_thread = std::make_unique<TestThread>();
        m_thread->RunSync([&] { m_owner = new TimerOwner(m_thread->Thread()); });
    }
    void TearDown() override
    {
        if (m_thread) {
            m_thread->RunSync([&] { delete m_owner; });
            m_thread.reset();
        }
        FakeTicks::Uninstall();
    }

    // Lets the timer thread look at the clock and the loop run what it posted.
    void Settle() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_thread->Drain();
    }

    std::shared_ptr<FakeTicks> m_ticks;
    std::unique_ptr<TestThread> m_thread;
    TimerOwner* m_owner = nullptr;
};

TEST_F(TimerTest, AOneShotTimerPostsExactlyOneEvent)
{
    Begin();
    m_thread->RunSync([&] { m_owner->m_a.Start(1, /*periodic=*/false); });
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return m_owner->Count() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_owner->Events(), std::vector<std::string>{"A"});
    EXPECT_FALSE(m_owner->m_a.IsActive());
}

TEST_F(TimerTest, TimersStartedInOneTickWithOneIntervalFireLatestFirst)
{
    m_ticks->Freeze(1000);
    Begin();
    m_thread->RunSync([&] {
        m_owner->m_a.Start(10, false);
        m_owner->m_b.Start(10, false);
    });
    m_ticks->Advance(10);
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return m_owner->Count() == 2; }));
    EXPECT_EQ(m_owner->Events(), (std::vector<std::string>{"B", "A"}));
}

// Timers of one owner that record, by their numbers, the order they fire in.
class NumberedTimers : public Probe {
public:
    NumberedTimers(iCore::MsgThread& thread, int count) : Probe(thread)
    {
        for (int k = 0; k < count; ++k) {
            m_timers.push_back(std::make_unique<iCore::MsgTimerT<int>>());
            m_timers.back()->InitOwner(this);
            m_timers.back()->BindEvent(this, &NumberedTimers::OnTimer);
        }
    }

    iCore::MsgTimerT<int>& operator[](int k) { return *m_timers[static_cast<std::size_t>(k)]; }
    std::vector<int> Fired() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }

private:
    void OnTimer(iCore::MsgTimerT<int>* timer)
    {
        CheckContext();
        for (std::size_t k = 0; k < m_timers.size(); ++k) {
            if (m_timers[k].get() == timer) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_fired.push_back(static_cast<int>(k));
            }
        }
    }

    std::vector<std::unique_ptr<iCore::MsgTimerT<int>>> m_timers;
    mutable std::mutex m_mutex;
    std::vector<int> m_fired;
};

TEST_F(TimerTest, ManyTimersFireInTheOrderTheyComeDueTheLastStartedFirstAmongEquals)
{
    m_ticks->Freeze(1000);
    Begin();
    constexpr int kTimers = 60;
    std::unique_ptr<NumberedTimers> timers;
    // Intervals 10..29 ms, three timers each, started in number order; two restarted afterwards.
    std::vector<std::pair<std::uint32_t, int>> due;  // interval, start sequence
    m_thread->RunSync([&] {
        timers = std::make_unique<NumberedTimers>(m_thread->Thread(), kTimers);
        for (int k = 0; k < kTimers; ++k) {
            (*timers)[k].Start(10 + static_cast<std::uint32_t>(k * 37 % 20), false);
            due.emplace_back(10 + static_cast<std::uint32_t>(k * 37 % 20), k);
        }
        (*timers)[5].Start(15, false);
        due[5] = {15, kTimers};
        (*timers)[17].Start(29, false);
        due[17] = {29, kTimers + 1};
    });
    std::vector<int> expected(kTimers);
    for (int k = 0; k < kTimers; ++k)
        expected[static_cast<std::size_t>(k)] = k;
    std::sort(expected.begin(), expected.end(), [&](int a, int b) {
        const auto& da = due[static_cast<std::size_t>(a)];
        const auto& db = due[static_cast<std::size_t>(b)];
        return da.first != db.first ? da.first < db.first : da.second > db.second;
    });
    m_ticks->Advance(30);
    EXPECT_TRUE(iCoreTest::WaitFor([&] { return timers->Fired().size() == kTimers; }));
    EXPECT_EQ(timers->Fired(), expected);
    m_thread->RunSync([&] { timers.reset(); });
}

TEST_F(TimerTest, RestartingCountsTheNewIntervalFromTheRestart)
{
    m_ticks->Freeze(5000);
    Begin();
    m_thread->RunSync([&] { m_owner->m_a.Start(100, false); });
    m_ticks->Advance(50);
    m_thread->RunSync([&] { m_owner->m_a.Start(30, false); });
    m_ticks->Advance(29);
    Settle();
    EXPECT_EQ(m_owner->Count(), 0u);
    m_ticks->Advance(1);
    EXPECT_TRUE(iCoreTest::WaitFor([&] { return m_owner->Count() == 1; }));
}

TEST_F(TimerTest, APeriodicTimerCountsItsNextPeriodFromTheFiring)
{
    m_ticks->Freeze(0);
    Begin();
    m_thread->RunSync([&] { m_owner->m_a.Start(100, /*periodic=*/true); });
    m_ticks->Advance(150);  // one period and a half late: one event, not two
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return m_owner->Count() == 1; }));
    m_ticks->Advance(99);
    Settle();
    EXPECT_EQ(m_owner->Count(), 1u);
    m_ticks->Advance(1);
    EXPECT_TRUE(iCoreTest::WaitFor([&] { return m_owner->Count() == 2; }));
    m_thread->RunSync([&] { m_owner->m_a.Start(100, false); });  // a one-shot left to the owner's end
}

TEST_F(TimerTest, RestartingATimerDueAfterTheThreadsNextLookLeavesTheThreadAsleep)
{
    m_ticks->Freeze(1000);  // the timer thread then looks once per watchdog period
    Begin();
    std::thread::id loop;
    m_thread->RunSync([&] { loop = std::this_thread::get_id(); });
    m_ticks->CountReadsOutside(loop);
    m_ticks->AdvanceSeen(0);
    const std::uint64_t before = m_ticks->CountedReads();
    const auto started = Clock::now();
    // Spaced out, so that a thread woken by each restart would look each time.
    constexpr int kRestarts = 300;
    for (int i = 0; i < kRestarts; ++i) {
        m_thread->RunSync([&] { m_owner->m_a.Start(60000, false); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    const std::uint64_t looks = m_ticks->CountedReads() - before;
    std::cout << "timer thread's clock readings during " << kRestarts << " restarts (" << seconds
              << " s): " << looks << "\n";
    // One look per watchdog period, at most a reading or two each; not one per restart.
    EXPECT_LE(looks, 2u * static_cast<std::uint64_t>(seconds + 2));
    EXPECT_EQ(m_owner->Count(), 0u);
}

TEST_F(TimerTest, TimersKeepTheirTimeAcrossTheWrapOfTheTickCounter)
{
    m_ticks->StartAt(0xFFFFFF00u);  // wraps 256 ms from now
    Begin();
    const auto started = Clock::now();
    m_thread->RunSync([&] { m_owner->m_a.Start(500, false); });
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return m_owner->Count() == 1; }));
    const auto firedAt = Clock::time_point(Clock::duration(m_owner->m_lastFiredAt.load()));
    // Ticks are whole milliseconds: due from the tick 500 after the start tick.
    EXPECT_GE(firedAt - started, std::chrono::milliseconds(499));
    EXPECT_LT(firedAt - started, std::chrono::milliseconds(10000));  // not 49.7 days
}

// Timers started before the wrap of the tick counter and after it fire in the order they come due:
// one due just before the wrap, one due after it, and one started after it but due later still.
TEST_F(TimerTest, TimersStartedAroundTheWrapFireInTheOrderTheyComeDue)
{
    m_ticks->Freeze(0xFFFFFF00u);  // wraps 256 ms on
    Begin();
    std::unique_ptr<NumberedTimers> timers;
    m_thread->RunSync([&] {
        timers = std::make_unique<NumberedTimers>(m_thread->Thread(), 3);
        (*timers)[0].Start(1000, false);  // due 744 after the wrap
        (*timers)[1].Start(200, false);   // due 56 before it
    });
    m_ticks->Advance(300);
    EXPECT_TRUE(iCoreTest::WaitFor([&] { return timers->Fired().size() == 1; }));
    m_thread->RunSync([&] { (*timers)[2].Start(800, false); });  // due 844 after the wrap
    m_ticks->Advance(700);
    EXPECT_TRUE(iCoreTest::WaitFor([&] { return timers->Fired().size() == 2; }));
    EXPECT_EQ(timers->Fired(), (std::vector<int>{1, 0}));
    m_ticks->Advance(100);
    EXPECT_TRUE(iCoreTest::WaitFor([&] { return timers->Fired().size() == 3; }));
    EXPECT_EQ(timers->Fired(), (std::vector<int>{1, 0, 2}));
    m_thread->RunSync([&] { timers.reset(); });
}

struct JumpCase {
    std::int32_t backMs;
    std::size_t fired;
};

void PrintTo(const JumpCase& c, std::ostream* os)
{
    *os << "Back" << c.backMs;
}

class TimerJumpTest : public TimerTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(TimerJumpTest, ATickGoingBackMoreThanFiveSecondsFiresEveryTimer)
{
    m_ticks->StartAt(100000);
    Begin();
    m_thread->RunSync([&] {
        m_owner->m_a.Start(60000, false);
        m_owner->m_b.Start(3600000, /*periodic=*/true);
    });
    m_ticks->AdvanceSeen(10000);  // started well in the past: going back stays after the start
    m_ticks->AdvanceSeen(-GetParam().backMs);
    if (GetParam().fired > 0) {
        EXPECT_TRUE(iCoreTest::WaitFor([&] { return m_owner->Count() == GetParam().fired; }));
    }
    Settle();
    EXPECT_EQ(m_owner->Count(), GetParam().fired);
    EXPECT_TRUE(m_owner->m_b.IsActive());  // periodic: fired or not, it runs on
}

INSTANTIATE_TEST_SUITE_P(Jumps, TimerJumpTest, ::testing::Values(JumpCase{4000, 0}, JumpCase{6000, 2}));

struct IntervalCase {
    std::uint32_t intervalMs;
    bool accepted;
};

void PrintTo(const IntervalCase& c, std::ostream* os)
{
    *os << c.intervalMs << "ms";
}

class TimerIntervalTest : public TimerTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(TimerIntervalTest, AcceptsOneMillisecondToFifteenDays)
{
    const IntervalCase& c = GetParam();
    // A stopped clock: a 1 ms timer must still be running when it is looked at.
    m_ticks->Freeze(100000);
    Begin();
    std::wstring error;
    m_thread->RunSync([&] {
        try {
            m_owner->m_a.Start(c.intervalMs, false);
        } catch (const ESS::Exception& e) {
            error = e.Message();
        }
    });
    if (c.accepted) {
        EXPECT_EQ(error, L"");
        EXPECT_TRUE(m_owner->m_a.IsActive());
    } else {
        EXPECT_EQ(error, L"Bad iCore::MsgTimer interval: " + std::to_wstring(c.intervalMs));
        EXPECT_FALSE(m_owner->m_a.IsActive());
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, TimerIntervalTest,
                         ::testing::Values(IntervalCase{0, false}, IntervalCase{1, true},
                                           IntervalCase{1296000000, true}, IntervalCase{1296000001, false},
                                           IntervalCase{0xFFFFFFFF, false}));

TEST(TimerThreadTest, EndingAThreadDropsTheTimersOfItsObjectsAndTheNextThreadGetsANewTimerThread)
{
    // Only without strict checks can an object outlive its thread's loop with a running timer.
    auto relaxed = std::make_unique<iCore::MsgThread>("Relaxed", QThread::NormalPriority, true, true, 0);
    auto* owner = new TimerOwner(*relaxed);
    owner->m_a.Start(3600000, /*periodic=*/true);
    relaxed->Wait(0, /*stopFirst=*/true);
    EXPECT_FALSE(owner->m_a.IsActive());
    delete owner;
    relaxed.reset();  // the last thread: the timer thread ends, and must find no timer left

    TestThread thread;
    std::atomic<int> fired{0};
    thread.RunSync([&] {
        auto* delayed = new Probe(thread.Thread(), Probe::OwnedByThread);
        delayed->RunDelayed([&] { ++fired; }, 1, false);
    });
    EXPECT_TRUE(iCoreTest::WaitFor([&] { return fired.load() == 1; }));
}

// Counts watchdog reports and asks to go on after each.
class WatchdogSuppressor : public ESS::ExceptionHook {
public:
    void Hook(const ESS::BaseException* pE) override
    {
        if (pE->Message().rfind(L"Watchdog for thread!! ", 0) != 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(pE->Message());
        throw iCore::TimerThread::SuppressWatchdogException();
    }
    std::vector<std::wstring> Reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_reports;
};

TEST(TimerWatchdogTest, AUserStuckInOneMessageIsReportedOnce)
{
    auto ticks = FakeTicks::Install();
    TestThread thread;
    WatchdogSuppressor hook;
    std::unique_ptr<iCore::MsgBase> msg;
    Probe* probe = nullptr;
    thread.RunSync([&] {
        probe = new Probe(thread.Thread());
        msg = iCore::MakeMsg(probe, &Probe::Nothing, 0, false);
    });
    {
        iCore::TimerThreadUser user(/*watchdogTimeoutMs=*/3000);
        user.MsgStarted(msg.get());  // and never finished
        ticks->AdvanceSeen(1500);    // the watchdog sees the counter change
        ticks->AdvanceSeen(3500);    // and stay for longer than the time-out
        EXPECT_TRUE(iCoreTest::WaitFor([&] { return hook.Reports().size() == 1; }));
        ticks->Advance(5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(hook.Reports().size(), 1u);
    EXPECT_EQ(hook.Reports()[0], L"Watchdog for thread!! " + ESS::ToWide(msg->Describe()));
    thread.RunSync([&] {
        msg.reset();
        delete probe;
    });
    FakeTicks::Uninstall();
}

TEST(TimerDeathTest, GetWaitTimeOfAFiredOneShotTimerIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            TimerOwner* owner = nullptr;
            thread.RunSync([&] {
                owner = new TimerOwner(thread.Thread());
                owner->m_a.Start(1, false);
            });
            iCoreTest::WaitFor([&] { return owner->Count() == 1; });
            thread.RunSync([&] { owner->m_a.GetWaitTime(0); });
        },
        "m_active\n<<<");
}

// Its timer posts to another object.
class ForeignTimer : public Probe {
public:
    ForeignTimer(iCore::MsgThread& thread, TimerOwner& target) : Probe(thread)
    {
        m_timer.InitOwner(this);
        m_timer.BindEvent(&target, &TimerOwner::OnTimerFor);
        m_timer.Start(3600000, false);
    }
    iCore::MsgTimerT<int> m_timer;
};

TEST(TimerDeathTest, DestroyingTheTargetOfAnotherObjectsTimerIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] {
                auto* target = new TimerOwner(thread.Thread());
                new ForeignTimer(thread.Thread(), *target);
                delete target;
            });
        },
        "!blockEvent\n<<<");
}

TEST(TimerDeathTest, ATimerStillRegisteredWhenTheTimerThreadEndsIsFatal)
{
    // Without strict checks a timer can be started from outside after its thread ended.
    EXPECT_ASSERTION_PREFIX(
        {
            auto thread = std::make_unique<iCore::MsgThread>("Relaxed", QThread::NormalPriority, true, true, 0);
            auto* owner = new TimerOwner(*thread);
            thread->Wait(0, true);
            owner->m_a.Start(3600000, false);
            thread.reset();
            iCoreTest::AwaitDeath();
        },
        std::string("Timer list not empty on exit:\n") + Platform::RawTypeName<TimerOwner>() + "\n\n<<<");
}

TEST(TimerDeathTest, AStuckUserIsFatalWithoutAHookThatSuppressesIt)
{
    EXPECT_ASSERTION_PREFIX(
        {
            auto ticks = FakeTicks::Install();
            TestThread thread;
            iCore::TimerThreadUser user(3000);
            user.MsgStarted(nullptr);
            ticks->AdvanceSeen(1500);
            ticks->AdvanceSeen(3500);
            iCoreTest::AwaitDeath();
        },
        "Watchdog for thread!! \n<<<");
}

}  // namespace
