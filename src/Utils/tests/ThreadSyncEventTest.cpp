#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/MutexedQueue.h"
#include "Utils/ThreadSyncEvent.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ThreadSyncEventTest, ReadyBeforeWaitIsNotLost)
{
    auto event = boost::make_shared<Utils::ThreadSyncEvent>(true);
    std::thread signaller([event] { event->Ready(); });
    // Give the signaller time to arrive first; it blocks until we wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(event->Wait(Utils::ThreadSyncEvent::kInfinite));
    signaller.join();
}

TEST(ThreadSyncEventTest, WaitZeroOnAnUnsignalledEventReturnsAtOnce)
{
    auto event = boost::make_shared<Utils::ThreadSyncEvent>(false);
    const auto start = Clock::now();
    EXPECT_FALSE(event->Wait(0));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // The signalling side signals even though the waiter gave up.
    std::thread([event] { event->Ready(); }).join();
}

TEST(ThreadSyncEventTest, WaitTimesOut)
{
    auto event = boost::make_shared<Utils::ThreadSyncEvent>(true);
    const auto start = Clock::now();
    EXPECT_FALSE(event->Wait(30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    std::thread([event] { event->Ready(); }).join();
}

class ThreadSyncEventDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadSyncEventDeathTest, ReadyOnTheBoundWaiterIsFatal)
{
    EXPECT_EXIT(Utils::ThreadSyncEvent(true).Ready(), PlatformTest::FatalEnd(),
                ">>>\nPlatform::Thread::GetCurrentThreadID\\(\\) != m_waitThreadID.get\\(\\)\n<<<");
}

TEST_F(ThreadSyncEventDeathTest, WaitOnAnotherThreadIsFatal)
{
    EXPECT_EXIT(
        {
            auto event = boost::make_shared<Utils::ThreadSyncEvent>(true);
            std::thread([event] { event->Wait(0); }).join();
        },
        PlatformTest::FatalEnd(), ">>>\nPlatform::Thread::GetCurrentThreadID\\(\\) == m_waitThreadID.get\\(\\)\n<<<");
}

TEST_F(ThreadSyncEventDeathTest, DestroyingAnUnsignalledEventIsFatal)
{
    EXPECT_EXIT(
        {
            Utils::ThreadSyncEvent event(false);
            event.Wait(0);
        },
        PlatformTest::FatalEnd(), ">>>\nm_readyDone.Get\\(\\)\n<<<");
}

TEST(MutexedQueueTest, EmptyGetWithoutWaitReturnsNone)
{
    Utils::MutexedQueue<int> queue;
    EXPECT_FALSE(queue.Get(0));
}

TEST(MutexedQueueTest, ElementsComeOutInOrder)
{
    Utils::MutexedQueue<std::string> queue;
    queue.Put("a");
    queue.Put("b");
    queue.Put("c");
    EXPECT_EQ(*queue.Get(0), "a");
    EXPECT_EQ(*queue.Get(0), "b");
    EXPECT_EQ(*queue.Get(0), "c");
    EXPECT_FALSE(queue.Get(10));
}

TEST(MutexedQueueTest, GetReturnsAnElementPutDuringTheWait)
{
    Utils::MutexedQueue<int> queue;
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Put(7);
    });
    const boost::optional<int> value = queue.Get(Utils::MutexedQueue<int>::kInfinite);
    producer.join();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
}

TEST(MutexedQueueTest, EachElementGoesToOneConsumer)
{
    Utils::MutexedQueue<int> queue;
    constexpr int kCount = 1000;
    std::vector<int> taken[2];
    std::vector<std::thread> consumers;
    for (auto& out : taken) {
        consumers.emplace_back([&queue, &out] {
            while (boost::optional<int> v = queue.Get(Utils::MutexedQueue<int>::kInfinite)) {
                if (*v < 0)
                    return;
                out.push_back(*v);
            }
        });
    }
    for (int i = 0; i < kCount; ++i)
        queue.Put(i);
    queue.Put(-1);
    queue.Put(-1);
    for (auto& c : consumers)
        c.join();
    std::vector<int> all = taken[0];
    all.insert(all.end(), taken[1].begin(), taken[1].end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(all[static_cast<std::size_t>(i)], i);
}

}  // namespace
