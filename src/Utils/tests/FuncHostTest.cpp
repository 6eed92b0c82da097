/*
 * Tests Utils::FuncHost, which wraps boost::function targets so calls reach the target while the
 * host is open. Once the host is closed, calls return a default-constructed result instead, even
 * after the host is destroyed. The second test keeps a caller thread looping and checks that Close
 * waits for the running call and that no call enters the target afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Utils/FuncHost.h"

namespace {

TEST(FuncHostTest, CallsTheTargetWhileOpenAndAnswersTheDefaultAfterClosing)
{
    int calls = 0;
    boost::function<bool(int)> fn;
    boost::function<std::string()> text;
    {
        Utils::FuncHost host;
        fn = host.Wrap(boost::function<bool(int)>([&](int v) {
            ++calls;
            return v > 0;
        }));
        text = host.Wrap(boost::function<std::string()>([] { return std::string("open"); }));
        EXPECT_TRUE(fn(1));
        EXPECT_FALSE(fn(-1));
        EXPECT_EQ(text(), "open");
        host.Close();
        EXPECT_FALSE(host.IsOpen());
        // A closed host answers bool's default, false, without calling the target.
        EXPECT_FALSE(fn(1));
        host.Close();
    }
    // The made functions outlive their host.
    EXPECT_FALSE(fn(1));
    // std::string's default is empty, and calls still counts only the two open calls.
    EXPECT_EQ(text(), "");
    EXPECT_EQ(calls, 2);
}

TEST(FuncHostTest, ClosingWaitsForARunningCallAndNoCallStartsAfterIt)
{
    Utils::FuncHostT<Platform::MutexRecursive> host;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::atomic<int> afterClose{0};
    std::atomic<bool> closed{false};
    auto fn = host.Wrap(boost::function<bool()>([&] {
        if (closed)
            ++afterClose;
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
        return true;
    }));
    std::thread caller([&] {
        while (fn()) {
        }
    });
    while (!inside)
        std::this_thread::yield();
    // Close must block until the sleeping call has set finished.
    host.Close();
    closed = true;
    EXPECT_TRUE(finished);
    caller.join();
    EXPECT_EQ(afterClose, 0);
}

}  // namespace
