#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/WinImpl/ProcessWaitable.h"
#include "ProtoTestSupport.h"
#include "UtilsHL/iCoreWaitLoop.h"

namespace {

using UtilsHL::iCoreWaitLoop;
using UtilsHL::WaitEventType;
using UtilsHL::WaitItem;

// A child process that lives until it is killed.
class ChildProcess {
public:
    ChildProcess() : m_pid(::fork())
    {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~ChildProcess() { Kill(); }

    void Kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    std::uint32_t Pid() const { return static_cast<std::uint32_t>(m_pid); }

private:
    pid_t m_pid;
};

class WaitLoopTest : public ::testing::Test {
protected:
    UtilsHL::iCoreWaitLoopSetup LoopSetup()
    {
        UtilsHL::iCoreWaitLoopSetup setup;
        setup.m_logFn = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        };
        setup.m_callback = [this](WaitEventType type) { m_events.push_back(type.ToString()); };
        return setup;
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    ProtoTest::TestThread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_events;  // loop thread only
};

TEST_F(WaitLoopTest, TheParentsEndBreaksTheLoopOnItsThread)
{
    ChildProcess parent;
    std::unique_ptr<iCoreWaitLoop> loop;
    m_thread.RunSync([&] {
        loop = std::make_unique<iCoreWaitLoop>(LoopSetup());
        std::vector<WaitItem> items;
        items.push_back({WaitEventType::Parent, Platform::OpenProcessWaitable(parent.Pid()).m_object});
        loop->Wait(items);
    });
    EXPECT_EQ(Lines(), std::vector<std::string>{
                           "Start waiting iCoreWaitLoop, breakThread 'false' callback 'not empty', Items: Parent"});
    parent.Kill();
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return Lines().size() == 2; }));
    EXPECT_EQ(Lines()[1], "Break by 'Parent' event");
    m_thread.RunSync([&] {
        EXPECT_EQ(m_events, std::vector<std::string>{"Parent"});
        loop.reset();
    });
}

TEST_F(WaitLoopTest, AnEndAfterTheLoopIsGoneDoesNothing)
{
    ChildProcess parent;
    m_thread.RunSync([&] {
        iCoreWaitLoop loop(LoopSetup());
        std::vector<WaitItem> items;
        items.push_back({WaitEventType::Parent, Platform::OpenProcessWaitable(parent.Pid()).m_object});
        loop.Wait(items);
    });
    parent.Kill();
    m_thread.Drain();
    m_thread.RunSync([&] { EXPECT_TRUE(m_events.empty()); });
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(WaitLoopTest, EveryBreakRepeatsAndAnEmptyWaitOnlyLogs)
{
    m_thread.RunSync([&] {
        iCoreWaitLoop loop(LoopSetup());
        std::vector<WaitItem> none;
        loop.Wait(none);
        loop.Break(WaitEventType::RequestExit);
        loop.Break(WaitEventType::RequestExit);
        EXPECT_EQ(m_events, (std::vector<std::string>{"RequestExit", "RequestExit"}));
    });
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Start waiting iCoreWaitLoop, breakThread 'false' callback 'not empty', Items: ",
                           "Break by 'RequestExit' event", "Break by 'RequestExit' event"}));
}

TEST(WaitLoopDeath, AnItemWithoutWaitable)
{
    EXPECT_ASSERTION(
        {
            ProtoTest::TestThread thread;
            thread.RunSync([] {
                iCoreWaitLoop loop({});
                std::vector<WaitItem> items(1);
                loop.Wait(items);
            });
        },
        "item.m_wait != 0");
}

}  // namespace
