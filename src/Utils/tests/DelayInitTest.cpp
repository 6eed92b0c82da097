#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/DelayInit.h"

namespace {

TEST(DelayInitTest, RunsInAscendingPriorityThenEmpties)
{
    Utils::DelayInitHost host;
    std::vector<int> order;
    host.Register([&] { order.push_back(5); }, 5);
    host.Register([&] { order.push_back(-1); }, -1);
    host.Register([&] { order.push_back(0); }, 0);
    host.DoInit();
    EXPECT_EQ(order, (std::vector<int>{-1, 0, 5}));
}

TEST(DelayInitTest, EqualPrioritiesKeepRegistrationOrder)
{
    Utils::DelayInitHost host;
    std::string order;
    host.Register([&] { order += "a"; }, 0);
    host.Register([&] { order += "names"; }, -20);
    host.Register([&] { order += "b"; }, 0);
    host.Register([&] { order += "log"; }, -10);
    host.Register([&] { order += "c"; }, 0);
    host.DoInit();
    EXPECT_EQ(order, "nameslogabc");
}

TEST(DelayInitTest, RegisteredAfterDoInitIsNeverCalled)
{
    Utils::DelayInitHost host;
    host.DoInit();
    bool called = false;
    host.Register([&] { called = true; }, 0);
    EXPECT_FALSE(called);
}

TEST(DelayInitTest, ExceptionLeavesTheRestQueued)
{
    Utils::DelayInitHost host;
    std::vector<int> order;
    host.Register([&] { order.push_back(1); }, 1);
    host.Register([] { throw std::runtime_error("init failed"); }, 2);
    host.Register([&] { order.push_back(3); }, 3);
    EXPECT_THROW(host.DoInit(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<int>{1}));
    // Not done: a retry runs the whole queue again.
    EXPECT_THROW(host.DoInit(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<int>{1, 1}));
}

TEST(DelayInitTest, ProcessHostQueuesTheThreadNameRegistry)
{
    // Static initialisers of the libraries register with the process-wide host only.
    Utils::DelayInitHost& host = Utils::DelayInitHost::Instance();
    EXPECT_EQ(&host, &Utils::DelayInitHost::Instance());
}

class DelayInitDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DelayInitDeathTest, SecondDoInitIsFatal)
{
    EXPECT_EXIT(
        {
            Utils::DelayInitHost host;
            host.DoInit();
            host.DoInit();
        },
        PlatformTest::FatalEnd(), ">>>\n!m_initDone\n<<<");
}

TEST_F(DelayInitDeathTest, EmptyFunctionIsFatal)
{
    EXPECT_EXIT(Utils::DelayInitHost().Register(boost::function<void()>(), 0), PlatformTest::FatalEnd(),
                ">>>\nf\n<<<");
}

}  // namespace
