#include <cstdio>

#include <gtest/gtest.h>

#include "Platform/Base/Abort.h"
#include "Platform/Base/StackTrace.h"

namespace {

class ExitObserverDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExitObserverDeathTest, ObserversAreToldInOrderAroundTheText)
{
    EXPECT_EXIT(
        {
            Platform::AddExitObserver([](const Platform::ExitInformation& info) {
                std::fprintf(stderr, "first %d\n", info.m_stage);
            });
            Platform::AddExitObserver([](const Platform::ExitInformation& info) {
                std::fprintf(stderr, "second %d\n", info.m_stage);
            });
            Platform::Abort(L"disk gone", L"brief", nullptr);
        },
        ::testing::ExitedWithCode(0), "first 0\nsecond 0\n\n\nAborted! [^\n]*\ndisk gone\nfirst 1\nsecond 1\n");
}

TEST(StackTraceTest, EmptyUntilAWalkerIsInstalled)
{
    std::string trace = "old";
    Platform::GetStackTrace(trace);
    EXPECT_EQ(trace, "");

    Platform::SetStackTraceSource([](std::string& out) { out = "frame\n"; });
    Platform::GetStackTrace(trace);
    EXPECT_EQ(trace, "frame\n");
    Platform::SetStackTraceSource(nullptr);
}

}  // namespace
