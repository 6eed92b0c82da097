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

#include "ESS/tests/AssertionDeath.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"
#include "iCore/tests/TestThread.h"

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

using iCoreTest::TestThread;

// Polls cond every millisecond for at most timeoutMs.
template <class TCond>
bool WaitUntil(TCond cond, int timeoutMs = 10000)
{
    return iCoreTest::WaitFor(cond, timeoutMs);
}

}  // namespace ProtoTest
