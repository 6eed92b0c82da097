/*
 * Tests Tracer::Trace and a timed try-lock on the log root's mutex. The fixture replaces the
 * root's directions with one capture device before each test and restores the startup directions
 * after it, so expectations can search the captured "path|tag|message" texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Tracer.h"
#include "TestSupport.h"

namespace {

using NyLogV2Test::Matching;

class TracerTest : public ::testing::Test {
protected:
    // Each test gets a fresh capture; TearDown restores the directions so tests that run later in
    // the same process start unchanged.
    void SetUp() override { m_capture = NyLogV2Test::CaptureAll(); }
    void TearDown() override { NyLogV2Test::RestoreStartupDirections(); }

    std::shared_ptr<NyLogV2Test::CaptureDevice> m_capture;
};

void TraceHere(NyLogV2::Log& log, const wchar_t* message)
{
    // One fixed location for both calls, so the second call meets a location already traced.
    NyLogV2::Tracer::Trace(ESS::CppLocation{"../src/x/Some.cpp", "void F()", 12}, true, log, NyLogV2::TagLogTraceOnce,
                           message);
}

TEST_F(TracerTest, OncePerLocationWithCleanedLocationText)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Traced");
    // With true, only the first call at a location writes. The leading "../" is dropped from the
    // path, giving "src/x/Some.cpp:12 in void F()".
    TraceHere(log, L"first");
    TraceHere(log, L"second");
    // With false, every call writes; the leading "..\\" is dropped as well.
    NyLogV2::Tracer::Trace(ESS::CppLocation{"..\\a\\B.cpp", "G", 3}, false, log, NyLogV2::TagLogTraceOnce, L"each");
    NyLogV2::Tracer::Trace(ESS::CppLocation{"..\\a\\B.cpp", "G", 3}, false, log, NyLogV2::TagLogTraceOnce, L"each");
    EXPECT_EQ(Matching(*m_capture, L"|LogTraceOnce|@\"src/x/Some.cpp:12 in void F()\" first").size(), 1u);
    EXPECT_TRUE(Matching(*m_capture, L"second").empty());
    EXPECT_EQ(Matching(*m_capture, L"|LogTraceOnce|@\"a\\B.cpp:3 in G\" each").size(), 2u);

    // An empty location cannot be traced once; the expectation shows a single LogError with a
    // stack, even after two calls.
    NyLogV2::Tracer::Trace(ESS::CppLocation{}, true, log, NyLogV2::TagLogTraceOnce, L"lost");
    NyLogV2::Tracer::Trace(ESS::CppLocation{}, true, log, NyLogV2::TagLogTraceOnce, L"lost");
    EXPECT_EQ(Matching(*m_capture, L"|LogError|Empty location for 'trace once', stack:\n").size(), 1u);
}

TEST_F(TracerTest, InactiveTagWritesNothing)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Quiet");
    // After this level change TagLogTraceOnce writes nothing for this log.
    log.SetLevel(NyLogV2::LevelToMask(2), false);
    NyLogV2::Tracer::Trace(ESS::CppLocation{"Q.cpp", "H", 1}, true, log, NyLogV2::TagLogTraceOnce, L"hidden");
    EXPECT_TRUE(Matching(*m_capture, L"hidden").empty());
}

TEST(RootTryLockTest, GivesUpAfterItsWaitWhileAnotherThreadHoldsTheLock)
{
    NyLogV2::RootMutex& mutex = NyLogV2::LogRoot::Instance().Mutex();
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The holder keeps the lock until release is set, so the attempt below surely meets a held
    // mutex.
    std::thread holder([&] {
        NyLogV2::RootLock lock(mutex);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Waiting for held guarantees the lock is taken before the try-lock runs.
    while (!held)
        std::this_thread::yield();
    {
        NyLogV2::RootTryLock attempt(mutex, 1);
        EXPECT_FALSE(attempt.Locked());
    }
    // After the holder releases and is joined, the same wait of 1 succeeds.
    release = true;
    holder.join();
    NyLogV2::RootTryLock attempt(mutex, 1);
    EXPECT_TRUE(attempt.Locked());
}

}  // namespace
