#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Base/Abort.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Platform/WinImpl/ExitNotification.h"
#include "Utils/WidenString.h"

namespace {

class AbortDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void PrintStage(const Platform::ExitInformation& info)
{
    fprintf(stderr, "stage %d: %s / %s\n", info.m_stage, Utils::WideToAscii(info.m_description).c_str(),
            Utils::WideToAscii(info.m_brief).c_str());
}

TEST_F(AbortDeathTest, WithoutObserversWritesTheTextAndExitsWithAFailureCode)
{
    EXPECT_EXIT(Platform::Abort(L"disk on fire", L"brief", nullptr), PlatformTest::FatalEnd(),
                "^\n\nAborted! [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\ndisk on fire\n$");
}

TEST_F(AbortDeathTest, ObserversAreToldBeforeAndAfterTheText)
{
    EXPECT_EXIT(
        {
            Utils::NotificationHandle h = Platform::GetExitNotification().Subscribe(&PrintStage);
            Platform::Abort(L"the end", L"short", nullptr);
        },
        PlatformTest::FatalEnd(),
        "^stage 0: the end / short\n\n\nAborted! [^\n]*\nthe end\nstage 1: the end / short\n$");
}

TEST_F(AbortDeathTest, EmptyDescriptionIsReportedAsNoDescription)
{
    EXPECT_EXIT(
        {
            Utils::NotificationHandle h = Platform::GetExitNotification().Subscribe(&PrintStage);
            Platform::Abort(L"", L"", nullptr);
        },
        PlatformTest::FatalEnd(), "^stage 0: <no description> / \n\n\nAborted! [^\n]*\n<no description>\n");
}

TEST_F(AbortDeathTest, DescriptionIsCutToOneBytePerCharacter)
{
    // U+0416 is cut to 0x16, U+00E9 stays 0xE9.
    EXPECT_EXIT(Platform::Abort(L"A\u0416\u00E9Z", L"", nullptr), PlatformTest::FatalEnd(),
                "\nA\x16\xE9Z\n$");
}

TEST_F(AbortDeathTest, SecondAbortWritesRecursiveExitAndNoSecondStageOne)
{
    EXPECT_EXIT(
        {
            Utils::NotificationHandle print = Platform::GetExitNotification().Subscribe(&PrintStage);
            Utils::NotificationHandle again = Platform::GetExitNotification().Subscribe([](Platform::ExitInformation info) {
                if (info.m_stage == 1)
                    Platform::Abort(L"second", L"", nullptr);
            });
            Platform::Abort(L"first", L"", nullptr);
        },
        PlatformTest::FatalEnd(),
        "^stage 0: first / \n\n\nAborted! [^\n]*\nfirst\nstage 1: first / \n\n\nAborted! [^\n]*\nsecond\n\n"
        "Recursive exit!\n$");
}

TEST_F(AbortDeathTest, ObserverFailingAtStageZeroStillEndsTheProcess)
{
    EXPECT_EXIT(
        {
            Utils::NotificationHandle h = Platform::GetExitNotification().Subscribe([](Platform::ExitInformation info) {
                if (info.m_stage == 0)
                    Platform::Abort(L"observer failed", L"", nullptr);
            });
            Platform::Abort(L"first", L"", nullptr);
        },
        PlatformTest::FatalEnd(), "Aborted! [^\n]*\nobserver failed\n$");
}

}  // namespace
