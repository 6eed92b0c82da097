#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>

#include "iCore/MsgThread.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"
#include "Utils/tests/AssertionDeath.h"

// Helpers shared by the tests of the control protocol's libraries.
namespace ProtoTest {

// Every log record as "path|tag|message" while the capture lives (it replaces the root's
// directions). Records may come from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    std::vector<std::string> Lines() const;
    // Lines that contain part.
    std::vector<std::string> Matching(const std::string& part) const;
    // Waits (up to timeoutMs) until a line contains part.
    bool WaitFor(const std::string& part, int timeoutMs = 10000) const;
    void Clear();

    class Device;

private:
    std::shared_ptr<Device> m_device;
};

// Polls cond every millisecond for at most timeoutMs.
template <class TCond>
bool WaitUntil(TCond cond, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A real message thread made by a thread runner, and a context to run code on it.
class TestThread {
public:
    explicit TestThread(const std::string& name = "Test");
    ~TestThread();

    iCore::MsgThread& Thread() const { return *m_thread; }
    // Runs fn on the thread and returns once it has run.
    void RunSync(const boost::function<void()>& fn) const;
    // Waits until everything posted to the thread before the call has run.
    void Drain() const;
    // Stops and joins the thread.
    void Join();

private:
    iCore::MsgThread* m_thread = nullptr;
    std::unique_ptr<Utils::ThreadContext> m_context;
    std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
};

}  // namespace ProtoTest
