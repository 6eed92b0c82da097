#include <string>

#include <boost/assert.hpp>
#include <gtest/gtest.h>

#include "ESS/Assert.h"
#include "ESS/ExceptionHook.h"
#include "Platform/Base/testing/FatalEnd.h"

namespace {

class AssertDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Writes what the hooks see to stderr, to show the order of events.
class PrintingHook : public ESS::ExceptionHook {
public:
    void Hook(const ESS::BaseException* pE) override
    {
        fprintf(stderr, "hook saw: %s\n", std::string(pE->Message().begin(), pE->Message().end()).c_str());
    }
};

int Half(int value)
{
    ESS_ASSERT(value % 2 == 0);
    return value / 2;
}

TEST(AssertTest, PassingAssertionDoesNothing)
{
    EXPECT_EQ(Half(8), 4);
}

TEST_F(AssertDeathTest, FailedAssertionEndsWithTheFatalEndsCodeAndTheConditionText)
{
    EXPECT_EXIT(Half(7), PlatformTest::FatalEnd(),
                "^\n\nAborted! [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                "Exception \n>>>\nvalue % 2 == 0\n<<<\nESS::Assertion in thread main \\([0-9]+\\) @ "
                ".*AssertTest.cpp:[0-9]+ in int \\{anonymous\\}::Half\\(int\\)\n"
                "\\* Stack trace \\*\nEssTest::Frame\n");
}

TEST_F(AssertDeathTest, AssertionWithItsOwnTextShowsThatTextInsteadOfTheCondition)
{
    const int n = 1;
    EXPECT_EXIT(ESS_ASSERT_TEXT(n == 2, "count() == 2"), PlatformTest::FatalEnd(),
                "\n>>>\ncount\\(\\) == 2\n<<<\nESS::Assertion");
}

TEST_F(AssertDeathTest, HooksSeeTheAssertionBeforeTheProcessEnds)
{
    EXPECT_EXIT(
        {
            PrintingHook hook;
            ESS_HALT("Read only mode");
        },
        PlatformTest::FatalEnd(), "hook saw: Read only mode\n\n\nAborted! ");
}

TEST_F(AssertDeathTest, BoostAssertionEndsLikeAnOwnAssertion)
{
    const int n = 1;
    EXPECT_EXIT(BOOST_ASSERT(n == 2), PlatformTest::FatalEnd(), ">>>\nn == 2\n<<<\nESS::Assertion");
}

// Fails for everything it sees, assertions included.
class FailingHook : public ESS::ExceptionHook {
public:
    void Hook(const ESS::BaseException* pE) override
    {
        fprintf(stderr, "hook round\n");
        ESS_ASSERT(pE == nullptr);
    }
};

TEST_F(AssertDeathTest, HookAssertingForEveryAssertionStillEndsTheProcess)
{
    // The nested assertion is shown to the hooks once more, then reported without them.
    EXPECT_EXIT(
        {
            FailingHook hook;
            ESS_HALT("outer");
        },
        PlatformTest::FatalEnd(), "^hook round\nhook round\n\n\nAborted! [^\n]*\nException \n>>>\npE == nullptr\n<<<");
}

}  // namespace
