#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "ESS/Exception.h"
#include "ESS/tests/AssertionDeath.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/tests/ThreadFixture.h"

namespace {

using iCoreTest::Probe;
using iCoreTest::TestThread;

// Tells whether it is alive.
class Flagged : public Probe {
public:
    Flagged(iCore::MsgThread& thread, ThreadOwnershipMode mode, std::shared_ptr<std::atomic<int>> alive)
        : Probe(thread, mode), m_alive(std::move(alive))
    {
        ++*m_alive;
    }
    ~Flagged() override { --*m_alive; }

private:
    std::shared_ptr<std::atomic<int>> m_alive;
};

// A message thread that allows use from other threads, owned by the test's main thread.
std::unique_ptr<iCore::MsgThread> MakeRelaxedThread()
{
    return std::make_unique<iCore::MsgThread>("Relaxed", QThread::NormalPriority, /*autoRun=*/true, /*relax=*/true,
                                              /*stackSizeBytes=*/0);
}

// Keeps thread's loop busy from the return until the release.
class Blocker {
public:
    explicit Blocker(iCore::MsgThread& thread)
    {
        std::promise<void> started;
        std::future<void> running = started.get_future();
        std::shared_future<void> released = m_release.get_future().share();
        iCore::MsgThreadFn(thread, [&started, released] {
            started.set_value();
            released.wait();
        });
        running.wait();
    }
    ~Blocker() { Release(); }

    void Release()
    {
        if (!m_released)
            m_release.set_value();
        m_released = true;
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
};

class MsgObjectTest : public iCoreTest::ThreadFixture {};

TEST_F(MsgObjectTest, AnObjectOwnedByTheThreadIsDeletedWhenTheLoopEnds)
{
    auto alive = std::make_shared<std::atomic<int>>(0);
    m_thread.RunSync([&] {
        new Flagged(m_thread.Thread(), Probe::OwnedByThread, alive);
        new Flagged(m_thread.Thread(), Probe::OwnedByThread, alive);
    });
    EXPECT_EQ(alive->load(), 2);
    m_thread.Join();
    EXPECT_EQ(alive->load(), 0);
}

TEST_F(MsgObjectTest, DeletingAnObjectOwnedByTheThreadTakesItOffTheList)
{
    auto alive = std::make_shared<std::atomic<int>>(0);
    m_thread.RunSync([&] { delete new Flagged(m_thread.Thread(), Probe::OwnedByThread, alive); });
    EXPECT_EQ(alive->load(), 0);
    m_thread.Join();  // deleting it again would be fatal
    EXPECT_EQ(alive->load(), 0);
}

TEST_F(MsgObjectTest, BelongsOnlyToItsThread)
{
    TestThread other("Other");
    bool own = false;
    bool foreign = true;
    m_thread.RunSync([&] {
        Probe probe(m_thread.Thread());
        own = probe.BelongsToThread(&m_thread.Thread());
        foreign = probe.BelongsToThread(&other.Thread());
    });
    EXPECT_TRUE(own);
    EXPECT_FALSE(foreign);
}

TEST_F(MsgObjectTest, AOneShotDelayedCallRunsOnceOnTheThread)
{
    std::atomic<int> calls{0};
    std::atomic<bool> onThread{false};
    Probe* probe = nullptr;
    m_thread.RunSync([&] {
        probe = new Probe(m_thread.Thread());
        probe->RunDelayed(
            [&] {
                ++calls;
                onThread = m_thread.Thread().InCurrentThreadContext();
            },
            1, /*periodic=*/false);
    });
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return calls.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(onThread.load());
    m_thread.RunSync([&] { delete probe; });
}

TEST_F(MsgObjectTest, APeriodicDelayedCallRepeatsUntilTheObjectIsDeleted)
{
    std::atomic<int> calls{0};
    Probe* probe = nullptr;
    m_thread.RunSync([&] {
        probe = new Probe(m_thread.Thread());
        probe->RunDelayed([&] { ++calls; }, 5, /*periodic=*/true);
    });
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return calls.load() >= 3; }));
    m_thread.RunSync([&] { delete probe; });
    const int atDelete = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), atDelete);
}

TEST_F(MsgObjectTest, ADelayBeyondFifteenDaysThrows)
{
    std::wstring text;
    m_thread.RunSync([&] {
        Probe probe(m_thread.Thread());
        try {
            probe.RunDelayed([] {}, 1296000001, false);
        } catch (const ESS::Exception& e) {
            text = e.Message();
        }
    });
    EXPECT_EQ(text, L"Bad iCore::MsgTimer interval: 1296000001");
}

TEST(MsgObjectRelaxedTest, DestructionFromAnotherThreadWaitsForTheThreadAndRefusesPosts)
{
    auto thread = MakeRelaxedThread();
    auto* object = new Probe(*thread);
    std::atomic<bool> destroyed{false};
    std::wstring refusal;
    {
        Blocker blocker(*thread);  // the destroy task waits behind it
        std::thread destroyer([&] {
            delete object;
            destroyed = true;
        });
        // Not through the vtable, which the destructor under way rewrites.
        ASSERT_TRUE(iCoreTest::WaitFor([&] { return object->iCore::MsgObject::getDestroyRequested(); }));
        try {
            object->PostMsg(iCore::MakeMsg(object, &Probe::Nothing, 0, /*keepParam=*/false).release());
        } catch (const ESS::Exception& e) {
            refusal = e.Message();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(destroyed.load());
        blocker.Release();
        destroyer.join();
    }
    EXPECT_EQ(refusal, L"Destroy requested");
    EXPECT_TRUE(destroyed.load());
    thread.reset();
}

TEST(MsgObjectDeathTest, MadeOutsideItsThreadIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            Probe probe(thread.Thread());
        },
        "getMsgThread().InCurrentThreadContext()\n<<<");
}

TEST(MsgObjectDeathTest, PostingWithoutTheExceptionFlagOnceDestructionBeganIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            auto thread = MakeRelaxedThread();
            auto* object = new Probe(*thread);
            Blocker blocker(*thread);
            std::thread([object] { delete object; }).detach();
            iCoreTest::WaitFor([&] { return object->getDestroyRequested(); });
            object->PostLambda([] {});
        },
        "Destroy requested\n<<<");
}

TEST(MsgObjectDeathTest, ANonPositiveDelayIsFatal)
{
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            thread.RunSync([&] { Probe(thread.Thread()).RunDelayed([] {}, 0, false); });
        },
        "delayMs > 0\n<<<");
}

}  // namespace
