#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadContext.h"
#include "iCore/tests/ThreadFixture.h"

namespace {

using iCoreTest::TestThread;
using iCoreTest::WaitFor;
using Clock = std::chrono::steady_clock;

class ThreadContextTest : public iCoreTest::ThreadFixture {};

TEST_F(ThreadContextTest, RunAsyncOnItsOwnThreadRunsAfterTheCurrentMessage)
{
    std::vector<std::string> order;
    m_thread.RunSync([&] {
        m_thread.RunAsync([&] { order.push_back("posted"); });
        order.push_back("poster");
    });
    m_thread.Drain();
    EXPECT_EQ(order, (std::vector<std::string>{"poster", "posted"}));
}

TEST_F(ThreadContextTest, RunSyncOnItsOwnThreadRunsAtOnce)
{
    std::vector<std::string> order;
    m_thread.RunSync([&] {
        m_thread.RunSync([&] { order.push_back("inner"); });
        order.push_back("outer");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(ThreadContextTest, WorkPostedByAContextDestroyedBeforeItsTurnIsSkipped)
{
    std::atomic<bool> ran{false};
    m_thread.RunSync([&] {
        Utils::ThreadContext context(m_thread.Thread().CreateContext());
        context.RunAsync([&] { ran = true; });
    });
    m_thread.Drain();
    EXPECT_FALSE(ran.load());
}

TEST_F(ThreadContextTest, ADelayedRunComesNoEarlierThanItsDelayOnTheThread)
{
    std::atomic<bool> onThread{false};
    std::atomic<Clock::rep> ranAt{0};
    const auto posted = Clock::now();
    m_thread.RunAsync(
        [&] {
            ranAt = Clock::now().time_since_epoch().count();
            onThread = m_thread.Thread().InCurrentThreadContext();
        },
        250);
    ASSERT_TRUE(WaitFor([&] { return ranAt.load() != 0; }));
    // Ticks are whole milliseconds: due from the tick 250 after the start tick.
    EXPECT_GE(Clock::time_point(Clock::duration(ranAt.load())) - posted, std::chrono::milliseconds(249));
    EXPECT_TRUE(onThread.load());
}

TEST_F(ThreadContextTest, AContextMadeElsewhereLearnsItsThreadId)
{
    Utils::ThreadContext context([this](const boost::function<void()>& fn, int) { m_thread.RunAsync(fn); },
                                 /*inThread=*/false);
    bool current = true;
    context.RunSync([&] { current = context.IsCurrent(); }, 10000);
    EXPECT_TRUE(current);
    EXPECT_FALSE(context.IsCurrent());
}

TEST(ThreadContextDeathTest, TwoThreadsWaitingForEachOtherEndTheProcess)
{
    // Whichever of the two registers its wait second is stopped; both orders end the same way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestThread a("A");
            TestThread b("B");
            std::atomic<bool> bWaits{false};
            // B blocks on A, which is busy; then A blocks on B.
            a.RunAsync([&] {
                WaitFor([&] { return bWaits.load(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                b.RunSync([] {});
            });
            b.RunAsync([&] {
                bWaits = true;
                a.RunSync([] {});
            });
            iCoreTest::AwaitDeath();
        },
        PlatformTest::FatalEnd(), ">>>\nDeadlock detected; [AB]/Host[AB]/main \\([0-9]+\\) -> [AB]/Host[AB]/main");
}

TEST(ThreadContextDeathTest, ASynchronousRunLongerThanItsTimeOutEndsTheProcess)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            Utils::ThreadContext context(thread.Thread().CreateContext());
            context.RunSync([] { std::this_thread::sleep_for(std::chrono::seconds(5)); }, 50);
        },
        "event->Wait(timeout)\n<<<");
}

TEST(ThreadContextDeathTest, ATaskRunTwiceIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            iCore::MsgThread::VirtualInvokeTask task(new Utils::VIFunctor([] {}));
            task.Execute();
            task.Execute();
        },
        "m_invoke != 0\n<<<");
}

}  // namespace
