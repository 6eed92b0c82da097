#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Base/ThreadId.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/DeadlockDetector.h"
#include "Utils/ThreadNames.h"

namespace {

class ThreadNamesDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::string Id()
{
    return std::to_string(Platform::GetCurrentThreadId());
}

TEST(ThreadNamesTest, FirstUserIsMain)
{
    Utils::ThreadNames& names = Utils::ThreadNames::Instance();
    EXPECT_EQ(names.GetCurrentName(), "main");
    EXPECT_EQ(names.DescribeThread(Platform::GetCurrentThreadId()), "main (" + Id() + ")");
    EXPECT_EQ(names.DecorateWithCurrent("Worker"), "Worker/main");
}

TEST(ThreadNamesTest, UnnamedThread)
{
    Utils::ThreadNames& names = Utils::ThreadNames::Instance();
    std::string name, description, decorated, id;
    std::thread worker([&] {
        id = Id();
        name = names.GetCurrentName();
        description = names.DescribeThread(Platform::GetCurrentThreadId());
        decorated = names.DecorateWithCurrent("Worker");
    });
    worker.join();
    EXPECT_EQ(name, "");
    EXPECT_EQ(description, id);
    EXPECT_EQ(decorated, "Worker/");
}

TEST(ThreadNamesTest, RegisterAndUnregister)
{
    Utils::ThreadNames& names = Utils::ThreadNames::Instance();
    names.Register(7, "Seven");
    EXPECT_EQ(names.DescribeThread(7), "Seven (7)");
    names.Unregister(7);
    EXPECT_EQ(names.GetName(7), "");
    EXPECT_EQ(names.DescribeThread(7), "7");
}

TEST_F(ThreadNamesDeathTest, DuplicateIdIsFatal)
{
    EXPECT_EXIT(
        {
            Utils::ThreadNames::Instance().Register(9, "a");
            Utils::ThreadNames::Instance().Register(9, "b");
        },
        PlatformTest::FatalEnd(), ">>>\nDuplicate thread ID 9\n<<<");
}

TEST_F(ThreadNamesDeathTest, UnknownIdIsFatal)
{
    EXPECT_EXIT(Utils::ThreadNames::Instance().Unregister(11), PlatformTest::FatalEnd(), ">>>\nNo thread ID 11\n<<<");
}

TEST(DeadlockDetectorTest, EdgeCanBeRegisteredAgainAfterTheWaitEnds)
{
    boost::function<void()> remove = Utils::DeadlockDetector::RegisterBlock(101, 102);
    remove();
    remove = Utils::DeadlockDetector::RegisterBlock(101, 102);
    remove();
}

TEST(DeadlockDetectorTest, ThreeThreadCircleIsNotReported)
{
    auto ab = Utils::DeadlockDetector::RegisterBlock(201, 202);
    auto bc = Utils::DeadlockDetector::RegisterBlock(202, 203);
    auto ca = Utils::DeadlockDetector::RegisterBlock(203, 201);
    ca();
    bc();
    ab();
}

TEST_F(ThreadNamesDeathTest, TwoThreadsWaitingForEachOtherAreFatal)
{
    EXPECT_EXIT(
        {
            Utils::ThreadNames& names = Utils::ThreadNames::Instance();
            const Platform::ThreadId mainId = Platform::GetCurrentThreadId();
            std::atomic<Platform::ThreadId> workerId{0};
            // The worker waits for main...
            std::thread worker([&] {
                const Platform::ThreadId id = Platform::GetCurrentThreadId();
                names.Register(id, "B/main");
                Utils::DeadlockDetector::RegisterBlock(id, mainId);
                workerId = id;
                for (;;)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            });
            worker.detach();
            // ...and main then waits for the worker.
            while (workerId == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Utils::DeadlockDetector::RegisterBlock(mainId, workerId);
        },
        PlatformTest::FatalEnd(), ">>>\nDeadlock detected; main \\([0-9]+\\) -> B/main \\([0-9]+\\)\n<<<");
}

TEST_F(ThreadNamesDeathTest, SameEdgeTwiceIsFatal)
{
    EXPECT_EXIT(
        {
            auto first = Utils::DeadlockDetector::RegisterBlock(301, 302);
            auto second = Utils::DeadlockDetector::RegisterBlock(301, 302);
        },
        PlatformTest::FatalEnd(), ">>>\nduplicate; 301 -> 302\n<<<");
}

TEST_F(ThreadNamesDeathTest, RemovingAnEdgeTwiceIsFatal)
{
    EXPECT_EXIT(
        {
            auto remove = Utils::DeadlockDetector::RegisterBlock(401, 402);
            remove();
            remove();
        },
        PlatformTest::FatalEnd(), ">>>\ni >= 0\n<<<");
}

}  // namespace
