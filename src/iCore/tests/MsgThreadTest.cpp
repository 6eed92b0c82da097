#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ESS/Exception.h"
#include "ESS/tests/AssertionDeath.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadMsgCounterChecker.h"
#include "iCore/internal/HeapTrim.h"
#include "iCore/tests/ThreadFixture.h"

namespace {

using iCoreTest::Probe;
using iCoreTest::TestThread;

// What ran on the thread, in order. Written on the thread, read after a drain.
class Journal {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

class MsgThreadTest : public iCoreTest::ThreadFixture {};

TEST_F(MsgThreadTest, KeepsEachPostersOrderAcrossThreads)
{
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 2000;
    Probe* probe = nullptr;
    m_thread.RunSync([&] { probe = new Probe(m_thread.Thread()); });

    std::vector<int> next(kPosters, 0);
    std::atomic<int> outOfOrder{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int k = 0; k < kPerPoster; ++k) {
                probe->PostLambda([&, p, k] {
                    if (next[p] != k)
                        ++outOfOrder;
                    next[p] = k + 1;
                });
            }
        });
    }
    for (auto& t : posters)
        t.join();
    m_thread.Drain();

    EXPECT_EQ(outOfOrder.load(), 0);
    for (int p = 0; p < kPosters; ++p)
        EXPECT_EQ(next[p], kPerPoster);
    m_thread.RunSync([&] { delete probe; });
}

// Message "m<k>" of ten queued on the thread makes the test post "X" from its own thread while
// it runs; message "m<j>" posts "Y" to its own thread.
struct PassCase {
    int xWhileRunning;
    int yPostedBy;
    std::vector<std::string> order;
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << "XDuringM" << c.xWhileRunning << "YFromM" << c.yPostedBy;
}

class MsgThreadPassTest : public ::testing::TestWithParam<PassCase> {
protected:
    TestThread m_thread;
};

TEST_P(MsgThreadPassTest, MovesIncomingAfterFourMessagesWhileSomethingArrived)
{
    const PassCase& c = GetParam();
    Journal journal;
    Probe* probe = nullptr;
    m_thread.RunSync([&] { probe = new Probe(m_thread.Thread()); });

    std::promise<void> postX;
    std::promise<void> xPosted;
    std::future<void> postXRequested = postX.get_future();
    std::shared_future<void> xPostedDone = xPosted.get_future().share();

    probe->PostLambda([&] {
        journal.Add("m0");
        for (int k = 1; k <= 10; ++k) {
            probe->PostLambda([&, k] {
                journal.Add("m" + std::to_string(k));
                if (k == c.yPostedBy)
                    probe->PostLambda([&] { journal.Add("Y"); });
                if (k == c.xWhileRunning) {
                    postX.set_value();
                    xPostedDone.wait();
                }
            });
        }
    });
    postXRequested.wait();
    probe->PostLambda([&] { journal.Add("X"); });
    xPosted.set_value();
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return journal.Entries().size() >= c.order.size(); }));
    m_thread.Drain();

    EXPECT_EQ(journal.Entries(), c.order);
    m_thread.RunSync([&] { delete probe; });
}

INSTANTIATE_TEST_SUITE_P(
    Passes, MsgThreadPassTest,
    ::testing::Values(
        // m0 m1 m2 m3 make four: X moves in behind m4..m10, before what m5 posts later.
        PassCase{1, 5, {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "X", "Y"}},
        // Y was posted before X arrived: it stays ahead.
        PassCase{6, 2, {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "Y", "X"}},
        // Nothing arrived: the pass runs on, self-posted messages included.
        PassCase{10, 3, {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "Y", "X"}},
        // X arrives during m8 (past four): it joins when m8 ends, behind m9 and m10, ahead of what m9 posts.
        PassCase{8, 9, {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "X", "Y"}}));

TEST_F(MsgThreadTest, StopFromAMessageRunsNothingMoreAndFreesTheRest)
{
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    Probe* probe = nullptr;
    iCore::MsgThread* thread = &m_thread.Thread();
    m_thread.RunSync([&] {
        probe = new Probe(*thread, Probe::OwnedByThread);
        probe->PostLambda([&] {
            ++ran;
            thread->Stop();
        });
        for (int k = 0; k < 5; ++k)
            probe->PostLambda([&ran, token] { ++ran; });
    });
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return !thread->IsRunning(); }));
    m_thread.Join();

    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(token.use_count(), 1);  // the five queued messages were freed
}

TEST(MsgThreadEndTest, RefusesMessagesOnceEnded)
{
    auto thread = std::make_unique<iCore::MsgThread>("Ended", QThread::NormalPriority, /*autoRun=*/true,
                                                    /*relax=*/true, /*stackSizeBytes=*/0);
    auto probe = std::make_unique<Probe>(*thread);
    const std::string name = thread->Name();
    thread->Wait(0, /*stopFirst=*/true);

    try {
        probe->PostLambda([] {});
        ADD_FAILURE() << "a message was taken after the end";
    } catch (const ESS::Exception& e) {
        const std::wstring text(e.Message());
        const std::wstring start = L"Can't execute PutMsg because thread " + std::wstring(name.begin(), name.end()) + L"[0x";
        EXPECT_EQ(text.rfind(start, 0), 0u) << std::string(text.begin(), text.end());
        EXPECT_EQ(text.substr(text.size() - 16), L"] is not running");
    }
    probe.reset();
    thread.reset();
}

TEST(MsgThreadStackTest, RunsOnAStackOfTheGivenSize)
{
    // Above the default of 8 MiB: the C library hands a new thread a cached stack of an ended one
    // when that is large enough, so a smaller size may come back larger than asked.
    constexpr unsigned kBytes = 16u << 20;
    iCore::MsgThread thread("Stack", QThread::NormalPriority, /*autoRun=*/true, /*relax=*/true, kBytes);
    std::size_t size = 0;
    iCore::MsgThreadFnBlocked(thread, [&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    });
    EXPECT_GE(size, kBytes);
    thread.Wait(0, /*stopFirst=*/true);
}

// A poster wakes the sleeping loop after releasing the thread's lock; the message it posted may
// end the thread, and the owner may destroy the thread, before the poster has returned.
TEST(MsgThreadEndTest, AThreadEndedByAPostedMessageMayBeDestroyedWhileThePosterReturns)
{
    for (int round = 0; round < 50; ++round) {
        auto thread = std::make_unique<iCore::MsgThread>("Ending", QThread::NormalPriority, /*autoRun=*/true,
                                                        /*relax=*/true, /*stackSizeBytes=*/0);
        auto probe = std::make_unique<Probe>(*thread);
        iCore::MsgThread* const target = thread.get();
        std::thread poster([&] { probe->PostLambda([target] { target->Stop(); }); });
        thread->Wait(0, /*stopFirst=*/false);
        probe.reset();
        thread.reset();
        poster.join();
    }
}

TEST_F(MsgThreadTest, DestroyingAnObjectDropsItsQueuedMessagesOnly)
{
    Journal journal;
    Probe* a = nullptr;
    Probe* b = nullptr;
    m_thread.RunSync([&] {
        a = new Probe(m_thread.Thread());
        b = new Probe(m_thread.Thread());
        for (int k = 0; k < 3; ++k) {
            a->PostLambda([&, k] { journal.Add("a" + std::to_string(k)); });
            b->PostLambda([&, k] { journal.Add("b" + std::to_string(k)); });
        }
        delete a;
    });
    m_thread.Drain();
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"b0", "b1", "b2"}));
    m_thread.RunSync([&] { delete b; });
}

TEST_F(MsgThreadTest, CurrentMsgThreadIsTheRunningOne)
{
    iCore::MsgThread* current = nullptr;
    m_thread.RunSync([&] { current = &iCore::CurrentMsgThread(); });
    EXPECT_EQ(current, &m_thread.Thread());
}

TEST_F(MsgThreadTest, AsyncDeleteRunsLaterOnTheLoop)
{
    std::atomic<Platform::ThreadId> deletedOn{0};
    Platform::ThreadId loop = 0;
    class Watched : public Probe {
    public:
        Watched(iCore::MsgThread& t, std::atomic<Platform::ThreadId>& on) : Probe(t, OwnedByThread), m_on(on) {}
        ~Watched() override { m_on = Platform::Thread::GetCurrentThreadID(); }

    private:
        std::atomic<Platform::ThreadId>& m_on;
    };
    m_thread.RunSync([&] {
        loop = Platform::Thread::GetCurrentThreadID();
        m_thread.Thread().AsyncDelete(new Watched(m_thread.Thread(), deletedOn));
        EXPECT_EQ(deletedOn.load(), 0u);
    });
    m_thread.Drain();
    EXPECT_EQ(deletedOn.load(), loop);
}

TEST(MsgThreadDeathTest, DeletingTheObjectOfTheRunningMessageIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] {
                auto* probe = new Probe(thread.Thread());
                probe->PostLambda([probe] { delete probe; });
            });
            iCoreTest::AwaitDeath();
        },
        "!p->IsDestinationTo(pObject) && \"Delete self!\"\n<<<");
}

TEST(MsgThreadDeathTest, AnObjectLeftAliveIsALeakAtTheEnd)
{
    // The thread's own task object counts too: four made here and three destroyed give 5 and 4.
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] {
                for (int k = 0; k < 3; ++k)
                    delete new Probe(thread.Thread());
                new Probe(thread.Thread());
            });
            thread.Join();
        },
        "Msg object leak: created 5 != destroyed 4\n<<<");
}

TEST(MsgThreadDeathTest, WaitOnItselfIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] { thread.Thread().Wait(0, false); });
        },
        "!InCurrentThreadContext()\n<<<");
}

TEST(MsgThreadDeathTest, CurrentMsgThreadOutsideAMessageThreadIsFatal)
{
    EXPECT_ASSERTION_PREFIX(iCore::CurrentMsgThread(), "p\n<<<");
}

TEST(MsgThreadDeathTest, EndingTheLastThreadWithTheCounterAtZeroIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            iCore::GThreadCounter.Set(0);
            thread.Join();
        },
        "GThreadCounter.Get()\n<<<");
}

TEST(MsgThreadNameTest, RunnerNamesTheHostAndTheThread)
{
    std::string name;
    {
        TestThread thread("Worker");
        thread.RunSync([&] { name = thread.Thread().Name(); });
    }
    EXPECT_EQ(name, "Worker/HostWorker/main");
}

// The loop gives the heap's free part back after a backlog, when it is large, at most once per
// period in the process.
class MsgThreadTrimTest : public ::testing::Test {
protected:
    void TearDown() override { iCore::detail::SetHeapTrimForTest({}, iCore::detail::kTrimMinFreeBytes); }

    // Holds the loop until the test has posted count messages made by make(k), so that they are
    // one backlog; returns once the loop has worked them off and looked at the heap.
    static void Backlog(const TestThread& thread, int count, const std::function<boost::function<void()>(int)>& make)
    {
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        thread.RunAsync([released] { released.wait(); });
        for (int k = 0; k < count; ++k)
            iCore::MsgThreadFn(thread.Thread(), make(k));
        go.set_value();
        // The first drain's message is the backlog's last; the loop looks at the heap when its queue
        // is empty, before it runs the second.
        thread.Drain();
        thread.Drain();
    }
};

std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(MsgThreadTrimTest, ABacklogThatFreedMuchGivesItBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heap: nothing freed stays in it to trim";
#endif
    iCore::detail::SetHeapTrimForTest({}, iCore::detail::kTrimMinFreeBytes);  // no earlier trim counts
    TestThread thread;
    constexpr int kBuffers = 12000;  // a backlog of 10000 makes the loop look
    constexpr std::size_t kBufferBytes = 4096;
    const std::size_t start = ResidentBytes();
    // One block after the other, then one that stays behind them: the freed blocks are amid the
    // heap, where the C library keeps them, not at its end, which it gives back by itself.
    std::vector<char*> buffers(kBuffers);
    for (char*& p : buffers) {
        p = new char[kBufferBytes];
        std::memset(p, 1, kBufferBytes);
    }
    const std::unique_ptr<char[]> behind(new char[64]);
    const std::size_t filled = ResidentBytes();
    const std::uint64_t trims = iCore::detail::HeapTrims();
    Backlog(thread, kBuffers, [&](int k) {
        char* const p = buffers[static_cast<std::size_t>(k)];
        return [p] { delete[] p; };
    });
    const std::size_t after = ResidentBytes();
    std::printf("resident: %zu KiB before, %zu KiB with %d blocks of %zu bytes, %zu KiB once the backlog freed them\n",
                start / 1024, filled / 1024, kBuffers, kBufferBytes, after / 1024);
    EXPECT_EQ(iCore::detail::HeapTrims(), trims + 1);
    // Most of what the blocks held is the system's again.
    EXPECT_LT(after + (filled - start) * 3 / 4, filled);
}

TEST_F(MsgThreadTrimTest, ABacklogThatLeavesLittleFreeKeepsTheHeap)
{
    TestThread thread;
    const auto nothing = [](int) { return [] {}; };
    constexpr int kBacklog = 12000;  // a backlog of 10000 makes the loop look
    // Far more than the heap holds free now and than the backlog's messages free (a small block
    // each): the free part stays below it. Under a sanitizer the C library's heap, which the
    // loop looks at, is nearly unused.
    constexpr std::size_t kAboveTheFreePart = 64 * 1024 * 1024;
    const std::uint64_t trims = iCore::detail::HeapTrims();

    iCore::detail::SetHeapTrimForTest({}, ::mallinfo2().fordblks + kAboveTheFreePart);
    Backlog(thread, kBacklog, nothing);
    EXPECT_EQ(iCore::detail::HeapTrims(), trims);
    // The loop did look: with no free part required the same backlog trims.
    iCore::detail::SetHeapTrimForTest({}, 0);
    Backlog(thread, kBacklog, nothing);
    EXPECT_EQ(iCore::detail::HeapTrims(), trims + 1);
}

TEST_F(MsgThreadTrimTest, OneTrimPerPeriodInTheProcess)
{
    using Clock = std::chrono::steady_clock;
    auto now = std::make_shared<std::atomic<Clock::time_point::rep>>(Clock::now().time_since_epoch().count());
    // Whatever the heap's free part: only the period decides.
    iCore::detail::SetHeapTrimForTest([now] { return Clock::time_point(Clock::duration(now->load())); }, 0);
    const auto advance = [&](Clock::duration step) { now->fetch_add(step.count()); };
    TestThread first("First");
    TestThread second("Second");
    const auto nothing = [](int) { return [] {}; };
    constexpr int kBacklog = 12000;  // a backlog of 10000 makes the loop look
    const std::uint64_t trims = iCore::detail::HeapTrims();

    Backlog(first, kBacklog, nothing);
    EXPECT_EQ(iCore::detail::HeapTrims(), trims + 1);
    Backlog(second, kBacklog, nothing);  // another thread, in the same period
    EXPECT_EQ(iCore::detail::HeapTrims(), trims + 1);
    advance(iCore::detail::kTrimPeriod - std::chrono::milliseconds(1));
    Backlog(first, kBacklog, nothing);
    EXPECT_EQ(iCore::detail::HeapTrims(), trims + 1);
    advance(std::chrono::milliseconds(1));
    Backlog(second, kBacklog, nothing);
    EXPECT_EQ(iCore::detail::HeapTrims(), trims + 2);
    // A smaller backlog never looks.
    advance(iCore::detail::kTrimPeriod);
    Backlog(first, 5000, nothing);
    EXPECT_EQ(iCore::detail::HeapTrims(), trims + 2);
}

}  // namespace
