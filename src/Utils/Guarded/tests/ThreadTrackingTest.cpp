#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/WinImpl/Thread.h"
#include "Utils/ThreadTracking.h"
#include "Utils/VirtDestroyList.h"

namespace {

class Worker final : public Platform::Thread {
public:
    Worker() : Platform::Thread("Tracked") {}
    void RunToEnd()
    {
        Start(QThread::InheritPriority);
        WaitFinished();
    }
    void Run() override {}
};

struct Seen {
    bool begin;
    Platform::ThreadId id;
    Platform::ThreadId reporter;
};

TEST(ThreadTrackingTest, ThreadsThatBeginAfterSubscribingAreReportedOnThemselves)
{
    // Began before tracking: never reported.
    std::mutex mutex;
    std::vector<Seen> seen;
    bool goOn = false;
    std::condition_variable cv;
    Platform::ThreadId earlyId = 0;
    Platform::ThreadId foreignId = 0;
    bool earlyStarted = false;
    std::thread early([&] {
        earlyId = Platform::Thread::GetCurrentThreadID();
        Utils::ThreadTracking::EnsureTracked();
        std::unique_lock<std::mutex> lock(mutex);
        earlyStarted = true;
        cv.notify_all();
        cv.wait(lock, [&] { return goOn; });
    });

    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return earlyStarted; });
    }
    Utils::NotificationHandle handle = Utils::ThreadTracking::Subscribe([&](const Utils::ThreadTrackingInfo& info) {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({info.m_begin, info.m_id, Platform::Thread::GetCurrentThreadID()});
    });
    EXPECT_TRUE(Utils::ThreadTracking::Enabled());

    Worker worker;
    worker.RunToEnd();
    std::thread foreign([&] {
        foreignId = Platform::Thread::GetCurrentThreadID();
        Utils::ThreadTracking::EnsureTracked();
        Utils::ThreadTracking::EnsureTracked();
    });
    foreign.join();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        goOn = true;
    }
    cv.notify_all();
    early.join();
    handle.Release();

    // Other threads of the process may begin meanwhile; only these three are looked at.
    auto of = [&](Platform::ThreadId id) {
        std::vector<bool> begins;
        for (const Seen& e : seen) {
            if (e.id == id) {
                begins.push_back(e.begin);
                EXPECT_EQ(e.reporter, id);
            }
        }
        return begins;
    };
    EXPECT_EQ(of(worker.getID()), (std::vector<bool>{true, false}));
    EXPECT_EQ(of(foreignId), (std::vector<bool>{true, false}));
    EXPECT_TRUE(of(earlyId).empty());
}

struct Marker final : Utils::IVirtualDestroy {
    Marker(std::vector<int>& order, int n) : m_order(order), m_n(n) {}
    ~Marker() override { m_order.push_back(m_n); }
    std::vector<int>& m_order;
    int m_n;
};

TEST(VirtDestroyListTest, DestroysLastAddedFirst)
{
    std::vector<int> order;
    {
        Utils::VirtDestroyList list;
        for (int n = 1; n <= 3; ++n)
            list.Add(std::make_unique<Marker>(order, n));
        EXPECT_EQ(list.Size(), 3u);
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

}  // namespace
