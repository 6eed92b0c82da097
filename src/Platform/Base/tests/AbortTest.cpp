#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Base/Abort.h"
#include "Platform/Base/StackTrace.h"
#include "Platform/Base/testing/FatalEnd.h"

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
        PlatformTest::FatalEnd(), "first 0\nsecond 0\n\n\nAborted! [^\n]*\ndisk gone\nfirst 1\nsecond 1\n");
}

TEST(StackTraceTest, EmptyUntilAWalkerIsInstalled)
{
    std::string trace = "old";
    Platform::GetStackTrace(trace);
    EXPECT_EQ(trace, "");

    static const Platform::StackTraceSource kSource{
        [](Platform::StackAddresses& out) { out = {0x1234, 0x5678}; },
        [](const Platform::StackAddresses& frames, std::string& out) { out = std::to_string(frames.size()) + " frames\n"; }};
    Platform::SetStackTraceSource(&kSource);
    Platform::GetStackTrace(trace);
    EXPECT_EQ(trace, "2 frames\n");
    Platform::StackAddresses frames;
    Platform::CaptureStack(frames);
    EXPECT_EQ(frames, (Platform::StackAddresses{0x1234, 0x5678}));
    // Nothing to describe, nothing asked of the walker.
    Platform::DescribeStack({}, trace);
    EXPECT_EQ(trace, "");
    Platform::SetStackTraceSource(nullptr);
    Platform::CaptureStack(frames);
    EXPECT_TRUE(frames.empty());
}

}  // namespace
