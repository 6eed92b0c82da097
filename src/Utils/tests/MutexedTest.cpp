#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Utils/Mutexed.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

struct Counter {
    explicit Counter(int start) : m_value(start) {}
    int m_value;
    bool m_inside = false;
};

using SharedCounter = Utils::Mutexed<Counter>;

SharedCounter::Ptr TakeLock(const SharedCounter& counter)
{
    SharedCounter::Ptr p = counter.Lock();
    p->m_value += 1;
    return p;  // the lock travels with the result
}

TEST(MutexedTest, PointerMovedIntoResultKeepsLock)
{
    SharedCounter counter(41);
    SharedCounter::Ptr p = TakeLock(counter);
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        SharedCounter::Ptr q = counter.Lock();
        otherGotIt = true;
        q->m_value *= 2;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(p->m_value, 42);
    { SharedCounter::Ptr released = std::move(p); }
    other.join();
    EXPECT_EQ(counter.Lock()->m_value, 84);
}

TEST(MutexedTest, AccessesOfTwoThreadsDoNotOverlap)
{
    SharedCounter counter(0);
    std::atomic<int> overlaps{0};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            SharedCounter::Ptr p = counter.Lock();
            if (p->m_inside)
                ++overlaps;
            p->m_inside = true;
            ++p->m_value;
            p->m_inside = false;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter.Lock()->m_value, 4000);
}

TEST(MutexedTest, RecursiveLockNestsOnOneThread)
{
    const SharedCounter counter(1);
    SharedCounter::Ptr outer = counter.Lock();
    SharedCounter::Ptr inner = counter.Lock();
    inner->m_value = 5;
    EXPECT_EQ(outer->m_value, 5);
}

TEST(MutexedTest, CopiesShareTheValueUntilTheLastGoes)
{
    std::weak_ptr<int> watch;
    {
        auto owned = std::make_shared<int>(7);
        watch = owned;
        Utils::Mutexed<std::shared_ptr<int>, Platform::Mutex> first(std::move(owned));
        Utils::Mutexed<std::shared_ptr<int>, Platform::Mutex> second(first);
        { first = second; }
        EXPECT_EQ(*second.Lock()->get(), 7);
        *first.Lock()->get() = 8;
        EXPECT_EQ(*second.Lock()->get(), 8);
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(MutexedTest, PlainMutexIsMarkedWhileHeld)
{
    Utils::Mutexed<std::string, Platform::Mutex>::Body body("abc");
    {
        Utils::Mutexed<std::string, Platform::Mutex>::Ptr p(&body);
        EXPECT_EQ(p->size(), 3u);
        EXPECT_EQ(body.m_lock.m_owner, 1);
    }
    EXPECT_EQ(body.m_lock.m_owner, 0);
}

TEST(MutexedDeathTest, MovedFromPointerCannotBeUsed)
{
    EXPECT_ASSERTION(
        {
            SharedCounter counter(0);
            SharedCounter::Ptr p = counter.Lock();
            SharedCounter::Ptr q(std::move(p));
            static_cast<void>(p->m_value);
        },
        "m_p != 0");
}

}  // namespace
