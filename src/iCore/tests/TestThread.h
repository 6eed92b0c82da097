#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/function.hpp>

#include "iCore/MsgThread.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace iCoreTest {

// A real message thread made the way the system makes them, and a context to run code on it.
class TestThread {
public:
    explicit TestThread(const std::string& name = "Test")
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = name;
        m_runner = std::make_unique<iCore::ThreadRunnerFunc>(profile, [this](iCore::MsgThread& thread) {
            m_thread = &thread;
            m_context.reset(new Utils::ThreadContext(thread.CreateContext()));
        });
    }

    ~TestThread() { Join(); }

    iCore::MsgThread& Thread() const { return *m_thread; }

    // Runs fn on the thread and returns once it has run.
    void RunSync(const boost::function<void()>& fn) const { m_context->RunSync(fn, 20000); }
    void RunAsync(const boost::function<void()>& fn, int delayMs = 0) const { m_context->RunAsync(fn, delayMs); }

    // Waits until everything posted to the thread before this call has run.
    void Drain() const
    {
        RunSync([] {});
    }

    // Stops and joins the thread; the object is then empty.
    void Join()
    {
        m_context.reset();
        m_runner.reset();
    }

private:
    iCore::MsgThread* m_thread = nullptr;
    std::unique_ptr<Utils::ThreadContext> m_context;
    std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
};

// Polls cond every millisecond for at most timeoutMs.
template <class TCond>
bool WaitFor(TCond cond, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace iCoreTest
