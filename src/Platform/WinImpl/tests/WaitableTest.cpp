#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Platform/WinImpl/ProcessWaitable.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A child process that sleeps until killed.
class SleepingChild {
public:
    SleepingChild()
    {
        const char* argv[] = {"/bin/sleep", "30", nullptr};
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
    }
    ~SleepingChild()
    {
        if (m_pid != 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    pid_t Pid() const { return m_pid; }
    void Kill() { ::kill(m_pid, SIGKILL); }

private:
    pid_t m_pid = 0;
};

TEST(ProcessWaitableTest, EndsWhenProcessEnds)
{
    SleepingChild child;
    ASSERT_NE(child.Pid(), 0);
    Platform::OpenWaitableResult r = Platform::OpenProcessWaitable(static_cast<std::uint32_t>(child.Pid()));
    ASSERT_TRUE(r.m_object);
    EXPECT_TRUE(r.m_errorText.empty());
    EXPECT_TRUE(r.m_object->CanBreak());
    EXPECT_FALSE(r.m_object->Wait(0));
    EXPECT_FALSE(r.m_object->Wait(20));
    child.Kill();
    EXPECT_TRUE(r.m_object->Wait(10000));
}

TEST(ProcessWaitableTest, UnknownProcessGivesNullAndErrorText)
{
    Platform::OpenWaitableResult r = Platform::OpenProcessWaitable(999999999u);
    EXPECT_FALSE(r.m_object);
    EXPECT_FALSE(r.m_errorText.empty());
    r = Platform::OpenProcessWaitable(0);
    EXPECT_FALSE(r.m_object);
    EXPECT_FALSE(r.m_errorText.empty());
}

TEST(ProcessWaitableTest, BreakEndsEveryWaitAtOnce)
{
    SleepingChild child;
    Platform::OpenWaitableResult r = Platform::OpenProcessWaitable(static_cast<std::uint32_t>(child.Pid()));
    ASSERT_TRUE(r.m_object);
    r.m_object->Break();
    const auto start = Clock::now();
    EXPECT_TRUE(r.m_object->Wait(-1));
    EXPECT_TRUE(r.m_object->Wait(0));
    EXPECT_TRUE(r.m_object->Wait(-2));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(ProcessWaitableTest, BreakFromAnotherThreadEndsLongWait)
{
    SleepingChild child;
    Platform::OpenWaitableResult r = Platform::OpenProcessWaitable(static_cast<std::uint32_t>(child.Pid()));
    ASSERT_TRUE(r.m_object);
    for (std::int32_t timeout : {-1, -2}) {
        Platform::OpenWaitableResult fresh = Platform::OpenProcessWaitable(static_cast<std::uint32_t>(child.Pid()));
        ASSERT_TRUE(fresh.m_object);
        std::thread breaker([&fresh] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fresh.m_object->Break();
        });
        EXPECT_TRUE(fresh.m_object->Wait(timeout)) << timeout;
        breaker.join();
    }
}

}  // namespace
