/*
 * Tests ThreadRunnerFunc, which makes a message thread and runs a given function on it, through
 * gtest cases that share only the Profile helper. The cases expect the constructor to return only
 * after the function has run. They expect JoinThread to stop the thread and free what is still
 * queued, and the profile's selfEnding, joinTimeout and creationTimeout fields to change how
 * joining and creation wait. Other cases cover the Timeout helper and the MsgThreadFn,
 * MsgThreadFnBlocked and MsgThreadFnDelayed calls, and the death tests match the start of each
 * assertion's text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ESS/tests/AssertionDeath.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"
#include "iCore/tests/ThreadFixture.h"

namespace {

using iCore::ThreadRunnerFunc;
using iCore::ThreadRunnerFuncProfile;
using iCoreTest::Probe;
using iCoreTest::WaitFor;
using Clock = std::chrono::steady_clock;

// Only the name is set; every other field keeps its default unless a case overrides it.
ThreadRunnerFuncProfile Profile(const std::string& name)
{
    ThreadRunnerFuncProfile profile;
    profile.name = name;
    return profile;
}

TEST(ThreadRunnerFuncTest, WhatTheFunctionMadeExistsWhenTheConstructorReturns)
{
    std::atomic<int> ran{0};
    Probe* probe = nullptr;
    iCore::MsgThread* made = nullptr;
    // made and probe are plain pointers read right after construction, so the assertions below
    // rely on the constructor returning only once this function has finished on the new thread.
    ThreadRunnerFunc runner(Profile("Maker"), [&](iCore::MsgThread& thread) {
        made = &thread;
        // Made with OwnedByThread and never deleted by the test, so its end is left to the thread.
        probe = new Probe(thread, Probe::OwnedByThread);
        probe->PostLambda([&] { ++ran; });
    });
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(made->IsRunning());
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 1; }));
}

TEST(ThreadRunnerFuncTest, JoinStopsTheThreadAndFreesWhatIsQueued)
{
    // Each of the ten queued lambdas holds a copy of token; use_count back at 1 after the join
    // shows all ten were destroyed without running.
    auto token = std::make_shared<int>(0);
    std::atomic<bool> started{false};
    ThreadRunnerFunc runner(Profile("Busy"), [&](iCore::MsgThread& thread) {
        auto* probe = new Probe(thread, Probe::OwnedByThread);
        // Busy until the join has stopped the thread, with ten messages queued behind.
        probe->PostLambda([&started, &thread] {
            started = true;
            // Holds the thread in this first message until the stop is asked for, so the ten later
            // messages are still queued when the join stops it; the 60000 ms cap stops a stop that
            // never comes from hanging the test.
            WaitFor([&] { return thread.StopRequested(); }, 60000);
        });
        for (int k = 0; k < 10; ++k)
            probe->PostLambda([token] { ADD_FAILURE() << "ran after the stop"; });
    });
    // The join must come while the thread is held in the first message, or the ten messages could
    // run first and add failures.
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    EXPECT_TRUE(runner.JoinThread());
    EXPECT_EQ(token.use_count(), 1);
}

TEST(ThreadRunnerFuncTest, ASelfEndingThreadThatDoesNotEndTimesTheJoinOut)
{
    ThreadRunnerFuncProfile profile = Profile("SelfEnding");
    // selfEnding makes the join wait for the thread to end on its own instead of stopping it; with
    // nothing ending it, JoinThread gives up after the 100 ms joinTimeout and returns false, and
    // the thread is still running.
    profile.selfEnding = 1;
    profile.joinTimeout = 100;
    iCore::MsgThread* thread = nullptr;
    auto runner = std::make_unique<ThreadRunnerFunc>(profile, [&](iCore::MsgThread& t) { thread = &t; });

    const auto joinStart = Clock::now();
    EXPECT_FALSE(runner->JoinThread());
    const auto joinTook = Clock::now() - joinStart;
    // One millisecond of slack for timing kept in whole milliseconds.
    EXPECT_GE(joinTook, std::chrono::milliseconds(99));
    EXPECT_TRUE(thread->IsRunning());

    // The thread ends itself through a Stop posted onto it, so the runner's destruction below
    // finds a thread that ends.
    iCore::MsgThreadFn(*thread, [thread] { thread->Stop(); });  // the code on it ends it
    runner.reset();  // no second join: it waits for the host only
}

TEST(ThreadRunnerFuncTest, ACreationTimeOutIsReportedThroughTheFlag)
{
    ThreadRunnerFuncProfile profile = Profile("Slow");
    // A 50 ms creationTimeout against a 300 ms function: the constructor stops waiting and reports
    // through timedOut instead of asserting, and the join still succeeds once the function has
    // finished.
    profile.creationTimeout = 50;
    bool timedOut = false;
    ThreadRunnerFunc runner(
        profile, [](iCore::MsgThread&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }, &timedOut);
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(runner.JoinThread());
}

TEST(ThreadRunnerFuncTest, TimeoutGivesTheDefaultBelowOne)
{
    // A value of 0 gives the default, here the largest 32-bit value; a positive value such as 250
    // is used as it is.
    EXPECT_EQ(ThreadRunnerFunc::Timeout(0, 4294967295u), 4294967295u);
    EXPECT_EQ(ThreadRunnerFunc::Timeout(250, 4294967295u), 250u);
}

TEST(ThreadRunnerFuncTest, BlockedRunOnTheTargetThreadRunsAtOnce)
{
    bool ranInside = false;
    ThreadRunnerFunc runner(Profile("Self"), [&](iCore::MsgThread& thread) {
        bool inner = false;
        // Called on the target thread itself, a blocked run cannot wait on its own queue, so it
        // runs the function at once and inner is already true on the next line.
        iCore::MsgThreadFnBlocked(thread, [&] { inner = true; });
        ranInside = inner;
    });
    EXPECT_TRUE(ranInside);
}

TEST(ThreadRunnerFuncTest, ADelayedRunRunsOnceLaterAndLeavesNothingBehind)
{
    auto token = std::make_shared<int>(0);
    std::atomic<int> calls{0};
    std::atomic<Clock::rep> ranAt{0};
    iCore::MsgThread* thread = nullptr;
    ThreadRunnerFunc runner(Profile("Delayed"), [&](iCore::MsgThread& t) { thread = &t; });
    const auto posted = Clock::now();
    // The delayed run is set up on the thread itself, through a blocked run, and counts its 10 ms
    // from there.
    iCore::MsgThreadFnBlocked(*thread, [&] {
        iCore::MsgThreadFnDelayed(*thread, [&, token] {
            ranAt = Clock::now().time_since_epoch().count();
            ++calls;
        }, 10);
    });
    ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }));
    // Ticks are whole milliseconds: due from the tick 10 after the start tick.
    EXPECT_GE(Clock::time_point(Clock::duration(ranAt.load())) - posted, std::chrono::milliseconds(9));
    // The runner deletes itself on the thread, and its copy of the function with it.
    EXPECT_TRUE(WaitFor([&] { return token.use_count() == 1; }));
    // Another 30 ms with no second call shows the delayed run fires only once.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), 1);
}

TEST(ThreadRunnerFuncTest, ADelayedRunNotDueWhenTheThreadEndsNeverRuns)
{
    std::atomic<int> calls{0};
    {
        ThreadRunnerFunc runner(Profile("Ending"), [&](iCore::MsgThread& thread) {
            // An hour's delay is never due before the scope ends and the runner's destructor ends
            // the thread, so calls stays 0.
            iCore::MsgThreadFnDelayed(thread, [&] { ++calls; }, 3600000);
        });
    }
    EXPECT_EQ(calls.load(), 0);
}

TEST(ThreadRunnerFuncDeathTest, ANegativeTimeoutIsFatal)
{
    // A negative value asserts instead of being turned into the default.
    EXPECT_ASSERTION_PREFIX(ThreadRunnerFunc::Timeout(-1, 0), "value >= 0\n<<<");
}

TEST(ThreadRunnerFuncDeathTest, ADelayedRunWithoutDelayIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            ThreadRunnerFunc runner(Profile("Zero"), [](iCore::MsgThread& thread) {
                // A delay of 0 fails the check inside MsgThreadFnDelayed, which runs here on the
                // new thread during construction.
                iCore::MsgThreadFnDelayed(thread, [] {}, 0);
            });
        },
        "fn && delayMs > 0\n<<<");
}

TEST(ThreadRunnerFuncDeathTest, JoiningTwiceIsFatal)
{
    // The first JoinThread marks the thread as joined, so the second asserts.
    EXPECT_ASSERTION_PREFIX(
        {
            ThreadRunnerFunc runner(Profile("Twice"), [](iCore::MsgThread&) {});
            runner.JoinThread();
            runner.JoinThread();
        },
        "!m_threadJoined\n<<<");
}

// Without the timedOut pointer a creation timeout has no flag to report through, and the
// constructor asserts; the 2000 ms sleep outlasts the 20 ms limit.
TEST(ThreadRunnerFuncDeathTest, ACreationTimeOutWithoutAFlagIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            ThreadRunnerFuncProfile profile = Profile("Slow");
            profile.creationTimeout = 20;
            ThreadRunnerFunc runner(profile, [](iCore::MsgThread&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            });
        },
        "Creation timeout\n<<<");
}

}  // namespace
