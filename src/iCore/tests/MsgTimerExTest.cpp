#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ESS/Exception.h"
#include "ESS/tests/AssertionDeath.h"
#include "iCore/MsgTimerEx.h"
#include "iCore/tests/ThreadFixture.h"

namespace {

using iCoreTest::TestThread;
using iCoreTest::WaitFor;

class MsgTimerExTest : public iCoreTest::ThreadFixture {
protected:
    void SetUp() override
    {
        m_thread.RunSync([&] { m_timer = new iCore::MsgTimerEx(m_thread.Thread()); });
    }
    void TearDown() override
    {
        m_thread.RunSync([&] { delete m_timer; });
    }

    void Quiet(int ms = 60) const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        m_thread.Drain();
    }

    iCore::MsgTimerEx* m_timer = nullptr;
};

TEST_F(MsgTimerExTest, AOneShotTimerCallsOnceOnItsThread)
{
    std::atomic<int> calls{0};
    std::atomic<bool> onThread{false};
    m_thread.RunSync([&] {
        m_timer->Start(
            [&] {
                ++calls;
                onThread = m_timer->getMsgThread().InCurrentThreadContext();
            },
            50, /*periodic=*/false);
    });
    ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }));
    Quiet(100);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(onThread.load());
}

TEST_F(MsgTimerExTest, StartingAgainReplacesTheRunningTimer)
{
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    m_thread.RunSync([&] {
        m_timer->Start([&] { ++first; }, 5, false);
        m_timer->Start([&] { ++second; }, 5, false);
    });
    ASSERT_TRUE(WaitFor([&] { return second.load() == 1; }));
    Quiet();
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 1);
}

TEST_F(MsgTimerExTest, APeriodicTimerThatStopsItselfIsCalledNoMore)
{
    std::atomic<int> calls{0};
    m_thread.RunSync([&] {
        m_timer->Start(
            [&] {
                if (++calls == 3)
                    m_timer->Stop();
            },
            2, /*periodic=*/true);
    });
    ASSERT_TRUE(WaitFor([&] { return calls.load() == 3; }));
    Quiet();
    EXPECT_EQ(calls.load(), 3);
}

TEST_F(MsgTimerExTest, AFunctionMayStartItsTimerAnew)
{
    std::atomic<int> old{0};
    std::atomic<int> renewed{0};
    m_thread.RunSync([&] {
        m_timer->Start(
            [&] {
                ++old;
                m_timer->Start([&] { ++renewed; }, 3, /*periodic=*/true);
            },
            3, /*periodic=*/true);
    });
    ASSERT_TRUE(WaitFor([&] { return renewed.load() >= 3; }));
    EXPECT_EQ(old.load(), 1);
}

TEST_F(MsgTimerExTest, ABadIntervalThrowsAndLeavesThePreviousTimerStopped)
{
    std::atomic<int> calls{0};
    std::wstring error;
    m_thread.RunSync([&] {
        m_timer->Start([&] { ++calls; }, 20, /*periodic=*/true);
        try {
            m_timer->Start([&] { ++calls; }, 0, true);
        } catch (const ESS::Exception& e) {
            error = e.Message();
        }
    });
    Quiet(100);
    EXPECT_EQ(error, L"Bad iCore::MsgTimer interval: 0");
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(MsgTimerExTest, DestroyingItStopsTheTimer)
{
    std::atomic<int> calls{0};
    m_thread.RunSync([&] {
        m_timer->Start([&] { ++calls; }, 1, /*periodic=*/true);
    });
    ASSERT_TRUE(WaitFor([&] { return calls.load() >= 2; }));
    m_thread.RunSync([&] {
        delete m_timer;
        m_timer = new iCore::MsgTimerEx(m_thread.Thread());
    });
    const int atDelete = calls.load();
    Quiet();
    EXPECT_EQ(calls.load(), atDelete);
}

TEST(MsgTimerExDeathTest, StartFromAnotherThreadIsFatalEvenWithoutStrictChecks)
{
    EXPECT_ASSERTION_PREFIX(
        {
            iCore::MsgThread thread("Relaxed", QThread::NormalPriority, true, /*relax=*/true, 0);
            iCore::MsgTimerEx timer(thread);
            timer.Start([] {}, 10, false);
        },
        "getMsgThread().InCurrentThreadContext()\n<<<");
}

}  // namespace
