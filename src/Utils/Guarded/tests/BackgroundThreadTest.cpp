#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/Guarded/BackgroundThread.h"
#include "Utils/ThreadNames.h"

namespace {

using Utils::IWorkerThread;

TEST(BackgroundThreadTest, TasksRunInPostingOrderOnTheNamedWorker)
{
    auto worker = Utils::BackgroundThread::Create("AudioWinThread");
    std::string name;
    ASSERT_TRUE(worker->ExecSync([&] { name = Utils::ThreadNames::Instance().GetCurrentName(); },
                                 IWorkerThread::kInfinite));
    EXPECT_EQ(name, "AudioWinThread/main");

    QMutex mutex;
    std::vector<int> order;
    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < 100; ++i) {
                worker->Exec([&, p, i] {
                    QMutexLocker lock(&mutex);
                    order.push_back(p * 1000 + i);
                });
            }
        });
    }
    for (std::thread& t : posters)
        t.join();
    ASSERT_TRUE(worker->ExecSync([] {}, IWorkerThread::kInfinite));
    ASSERT_EQ(order.size(), 300u);
    // Each poster's tasks keep their order.
    int last[3] = {-1, -1, -1};
    for (int v : order) {
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
}

TEST(BackgroundThreadTest, ExecSyncInsideATaskRunsInline)
{
    auto worker = Utils::BackgroundThread::Create("Inline");
    bool inner = false;
    bool innerResult = false;
    Platform::ThreadId outerId = 0;
    Platform::ThreadId innerId = 0;
    ASSERT_TRUE(worker->ExecSync(
        [&] {
            outerId = Platform::Thread::GetCurrentThreadID();
            innerResult = worker->ExecSync(
                [&] {
                    inner = true;
                    innerId = Platform::Thread::GetCurrentThreadID();
                },
                0);
        },
        IWorkerThread::kInfinite));
    EXPECT_TRUE(inner);
    EXPECT_TRUE(innerResult);
    EXPECT_EQ(innerId, outerId);
}

TEST(BackgroundThreadTest, TimeOutWhileBusyAndTheTaskStillRuns)
{
    auto worker = Utils::BackgroundThread::Create("Busy");
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    worker->Exec([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_FALSE(worker->ExecSync([&] { ran = true; }, 0));
    EXPECT_FALSE(ran);
    release = true;
    ASSERT_TRUE(worker->ExecSync([] {}, IWorkerThread::kInfinite));
    EXPECT_TRUE(ran);
}

TEST(BackgroundThreadTest, DestructionRunsEveryQueuedTask)
{
    std::atomic<int> count{0};
    {
        auto worker = Utils::BackgroundThread::Create("Drain");
        for (int i = 0; i < 50; ++i) {
            worker->Exec([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++count;
            });
        }
    }
    EXPECT_EQ(count, 50);
}

TEST(BackgroundThreadDeathTest, EmptyFunctionsAreFatal)
{
    EXPECT_ASSERTION(Utils::BackgroundThread::Create("E")->Exec({}), "f");
    EXPECT_ASSERTION(Utils::BackgroundThread::Create("E")->ExecSync({}, 10), "f");
}

TEST(BackgroundThreadDeathTest, ThrowingTaskHaltsAfterReleasingItsCaller)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto worker = Utils::BackgroundThread::Create("Throw");
            worker->ExecSync([] { throw std::runtime_error("task failed"); }, IWorkerThread::kInfinite);
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        PlatformTest::FatalEnd(), "Halt on unexpected exception at location Platform::Thread");
}

}  // namespace
