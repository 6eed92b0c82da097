#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ESS/NoReturnException.h"
#include "Platform/WinImpl/ThreadWait.h"

namespace {

using Platform::ThreadWaitResult;

std::uint32_t CurrentTid()
{
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

// A thread that reports its id and ends when told.
class Worker {
public:
    Worker()
        : m_thread([this] {
              m_tid.set_value(CurrentTid());
              while (!m_stop)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
        m_id = m_tid.get_future().get();
    }
    ~Worker()
    {
        Stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::uint32_t Id() const { return m_id; }
    void Stop() { m_stop = true; }

private:
    std::promise<std::uint32_t> m_tid;
    std::atomic<bool> m_stop{false};
    std::uint32_t m_id = 0;
    std::thread m_thread;
};

TEST(WaitForThreadTest, EndedThreadGivesOk)
{
    Worker worker;
    std::thread stopper([&worker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        worker.Stop();
    });
    EXPECT_EQ(Platform::WaitForThread(worker.Id(), 10000), ThreadWaitResult::Ok);
    stopper.join();
}

TEST(WaitForThreadTest, AnyNegativeTimeoutWaitsWithoutLimit)
{
    Worker worker;
    std::thread stopper([&worker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        worker.Stop();
    });
    EXPECT_EQ(Platform::WaitForThread(worker.Id(), -2), ThreadWaitResult::Ok);
    stopper.join();
}

TEST(WaitForThreadTest, RunningThreadTimesOut)
{
    Worker worker;
    EXPECT_EQ(Platform::WaitForThread(worker.Id(), 30), ThreadWaitResult::Timeout);
    EXPECT_EQ(Platform::WaitForThread(worker.Id(), 0), ThreadWaitResult::Timeout);
}

TEST(WaitForThreadTest, GoneOrUnknownThreadIsError)
{
    std::uint32_t id = 0;
    std::thread([&id] { id = CurrentTid(); }).join();
    EXPECT_EQ(Platform::WaitForThread(id, 100), ThreadWaitResult::Error);
    EXPECT_EQ(Platform::WaitForThread(0, 100), ThreadWaitResult::Error);
    EXPECT_EQ(Platform::WaitForThread(999999999u, 100), ThreadWaitResult::Error);
}

TEST(WaitForThreadTest, ResultTexts)
{
    EXPECT_EQ(Platform::ToString(ThreadWaitResult::Ok), "OK");
    EXPECT_EQ(Platform::ToString(ThreadWaitResult::Error), "Error");
    EXPECT_EQ(Platform::ToString(ThreadWaitResult::Timeout), "Timeout");
    EXPECT_THROW(Platform::ToString(static_cast<ThreadWaitResult>(7)), ESS::NoReturnException);
}

TEST(SleepTest, SleepsAtLeastTheGivenTime)
{
    const auto start = std::chrono::steady_clock::now();
    Platform::Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
