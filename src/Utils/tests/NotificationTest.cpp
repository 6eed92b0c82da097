#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/FuncRAII.h"
#include "Utils/Notification.h"

namespace {

class NotificationDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(FuncRAIITest, RunsOnceAtTheEndOfTheScope)
{
    int calls = 0;
    {
        Utils::FuncRAII guard([&] { ++calls; });
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
}

TEST(FuncRAIITest, ResetCallsNothing)
{
    int calls = 0;
    {
        Utils::FuncRAIIReset guard([&] { ++calls; });
        guard.Reset();
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationDeathTest, EmptyFunctionIsFatal)
{
    EXPECT_EXIT(Utils::FuncRAII guard{boost::function<void()>()}, PlatformTest::FatalEnd(), ">>>\nm_fn\n<<<");
}

TEST(NotificationTest, SubscribersAreCalledInSubscriptionOrder)
{
    Utils::Notification<const std::string&> n;
    std::vector<std::string> calls;
    Utils::NotificationHandle a = n.CreateHandle([&](const std::string& v) { calls.push_back("A:" + v); });
    Utils::NotificationHandle b = n.CreateHandle([&](const std::string& v) { calls.push_back("B:" + v); });
    n.Notify("go");
    EXPECT_EQ(calls, (std::vector<std::string>{"A:go", "B:go"}));
}

TEST(NotificationTest, SubscriptionLastsWhileAnyCopyOfTheHandleLives)
{
    std::vector<int> counts;
    Utils::Notification<int, Utils::details::NotificationStrategyThreadSafe> n(
        [&](int count) { counts.push_back(count); });
    int received = 0;
    Utils::NotificationHandle first = n.Subscribe([&](int v) { received += v; });
    Utils::NotificationHandle copy = first;
    first.Release();
    n.Notify(5);
    EXPECT_EQ(received, 5);
    copy.Release();
    n.Notify(5);
    EXPECT_EQ(received, 5);
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
}

TEST(NotificationTest, SubscriberExceptionLeavesTheWalkAndReadOnlyModeEnds)
{
    Utils::Notification<int> n;
    int laterCalls = 0;
    Utils::NotificationHandle a = n.CreateHandle([](int) { throw std::runtime_error("subscriber"); });
    Utils::NotificationHandle b = n.CreateHandle([&](int) { ++laterCalls; });
    EXPECT_THROW(n.Notify(1), std::runtime_error);
    EXPECT_EQ(laterCalls, 0);
    // Not in read-only mode any more: subscribing and releasing work.
    a.Release();
    n.Notify(1);
    EXPECT_EQ(laterCalls, 1);
}

TEST_F(NotificationDeathTest, SubscribingDuringTheWalkIsFatal)
{
    EXPECT_EXIT(
        {
            Utils::Notification<int> n;
            Utils::NotificationHandle inner;
            Utils::NotificationHandle h = n.CreateHandle([&](int) { inner = n.CreateHandle([](int) {}); });
            n.Notify(1);
        },
        PlatformTest::FatalEnd(), ">>>\n!m_readOnlyMode\n<<<");
}

TEST_F(NotificationDeathTest, ReleasingTheLastHandleDuringTheWalkIsFatal)
{
    EXPECT_EXIT(
        {
            Utils::Notification<int> n;
            Utils::NotificationHandle h;
            h = n.CreateHandle([&](int) { h.Release(); });
            n.Notify(1);
        },
        PlatformTest::FatalEnd(), ">>>\nRead only mode\n<<<");
}

}  // namespace
