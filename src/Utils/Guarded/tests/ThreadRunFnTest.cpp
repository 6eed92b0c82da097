#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/Guarded/ThreadRunFn.h"
#include "Utils/ThreadNames.h"
#include "Utils/TimerBase.h"

namespace {

TEST(ThreadRunFnTest, RunsFunctionThenExitFunctionOnTheNamedWorker)
{
    std::vector<std::string> steps;
    std::string name;
    Platform::ThreadId fnThread = 0;
    Platform::ThreadId exitThread = 0;
    auto owner = Utils::ThreadRunFn::Create(
        [&] {
            name = Utils::ThreadNames::Instance().GetCurrentName();
            fnThread = Platform::Thread::GetCurrentThreadID();
            steps.push_back("fn");
        },
        "Bt",
        [&] {
            exitThread = Platform::Thread::GetCurrentThreadID();
            steps.push_back("exit");
        });
    owner.reset();
    EXPECT_EQ(steps, (std::vector<std::string>{"fn", "exit"}));
    EXPECT_EQ(name, "Bt/main");
    EXPECT_EQ(exitThread, fnThread);
    EXPECT_NE(fnThread, Platform::Thread::GetCurrentThreadID());
}

TEST(ThreadRunFnTest, EmptyNameAndNoExitFunction)
{
    std::string name;
    Utils::ThreadRunFn::Create([&] { name = Utils::ThreadNames::Instance().GetCurrentName(); }, "").reset();
    EXPECT_EQ(name, "ThreadRunFn/main");
}

TEST(ThreadRunFnTest, CreateReturnsOnceTheWorkerRunsAndOwnerJoins)
{
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
    auto owner = Utils::ThreadRunFn::Create(
        [&] {
            running = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
        },
        "Join");
    // The start hand-shake comes before the function, so it may not have begun yet; it does soon.
    while (!running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(finished);
    release = true;
    owner.reset();
    EXPECT_TRUE(finished);
}

TEST(ThreadRunFnDeathTest, EmptyFunctionIsFatal)
{
    EXPECT_ASSERTION(Utils::ThreadRunFn::Create({}, "x"), "fn");
}

TEST(ThreadRunFnDeathTest, EscapingExceptionHaltsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Utils::ThreadRunFn::Create([] { throw std::runtime_error("worker failed"); }, "Bad").reset(),
                PlatformTest::FatalEnd(), "Halt on unexpected exception at location Platform::Thread");
}

class FakeTicks final : public Utils::TimerBase {
public:
    std::uint32_t GetTicks() const override { return m_now; }
    std::uint32_t m_now = 0;
};

TEST(TimerBaseTest, ElapsedAcrossTheWrapOfTheTickCounter)
{
    FakeTicks timer;
    timer.m_now = 1000;
    EXPECT_EQ(timer.Elapsed(), 1000u);  // the start mark is 0 when made
    timer.Start();
    EXPECT_EQ(timer.Elapsed(), 0u);
    timer.m_now = 1250;
    EXPECT_EQ(timer.Elapsed(), 250u);

    timer.m_now = 0xFFFFFF00u;
    timer.Start();
    timer.m_now = 0x10u;  // wrapped
    EXPECT_EQ(timer.Elapsed(), 0x110u);
    timer.Reset();
    EXPECT_EQ(timer.Elapsed(), 0x10u);
    timer.Sleep(5);  // no sleep of its own: returns at once
}

}  // namespace
