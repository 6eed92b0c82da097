#include <gtest/gtest.h>

#include "CrashReporterTestUtils/Crasher.h"
#include "Platform/Base/testing/FatalEnd.h"

namespace {

TEST(CrasherTest, HelpListsTheSpecialAndRegisteredThreadsAndEveryType)
{
    CrashReporterTestUtils::Crasher crasher;
    // The help lists names only; the program's own run registers a live message thread there.
    crasher.Add("iCore", nullptr);
    EXPECT_EQ(crasher.Help(),
              "threads:\n"
              "  ''   -- for current thread\n"
              "  '+u' -- for start new unprotected thread\n"
              "  '+p' -- for start new protected   thread\n"
              "  '+r' -- for start new raw thread (QThread)\n"
              "  'iCore'\n"
              "\ncrash types:\n"
              "  Assert\n  AV\n  std\n  ESS\n  UDT\n  InsideQt\n  StackOverflow\n  LogAlive\n  OutOfMem\n"
              "  DoubleOutOfMem\n");
}

TEST(CrasherTest, CrashMessageIsTwentySevenCharacters)
{
    EXPECT_EQ(CrashReporterTestUtils::Crasher::CrashMessage().size(), 27u);
    EXPECT_EQ(CrashReporterTestUtils::Crasher::CrashMessage().substr(8), L"Winter is coming...");
}

// The node's alive marker survives its destructor in every build: a record through the dead
// node halts before anything else happens.
TEST(CrasherDeathTest, LogAliveHaltsOnTheDeadNode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CrashReporterTestUtils::Crasher::DoCrash(
                    CrashReporterTestUtils::CrashType(CrashReporterTestUtils::CrashType::LogAlive)),
                PlatformTest::FatalEnd(), "Log node\\(0x[0-9a-f]+\\) is dead");
}

}  // namespace
