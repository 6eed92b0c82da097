#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ESS/Assert.h"
#include "ESS/Exception.h"
#include "ESS/ExceptionHook.h"
#include "ESS/Throw.h"
#include "Platform/Base/testing/FatalEnd.h"

namespace {

// Records what it sees and reacts as told.
class RecordingHook : public ESS::ExceptionHook {
public:
    enum class Reaction { None, Break, Rethrow, ThrowStd, ThrowInt };

    RecordingHook(std::vector<std::string>& seen, std::string name, Reaction reaction = Reaction::None)
        : m_seen(seen), m_name(std::move(name)), m_reaction(reaction)
    {
    }

    void Hook(const ESS::BaseException* pE) override
    {
        m_seen.push_back(m_name);
        m_lastHadTrace = !pE->StackTrace().empty();
        switch (m_reaction) {
        case Reaction::None: break;
        case Reaction::Break: throw ESS::BreakHookChain();
        case Reaction::Rethrow: throw ESS::HookRethrow();
        case Reaction::ThrowStd: throw std::runtime_error("hook failed");
        case Reaction::ThrowInt: throw 42;
        }
    }

    bool m_lastHadTrace = false;

private:
    std::vector<std::string>& m_seen;
    std::string m_name;
    Reaction m_reaction;
};

using Reaction = RecordingHook::Reaction;

TEST(ExceptionHookTest, HooksSeeTheExceptionWithItsTraceInRegistrationOrder)
{
    std::vector<std::string> seen;
    RecordingHook a(seen, "A");
    RecordingHook b(seen, "B");
    RecordingHook c(seen, "C");
    EXPECT_THROW(ESS_THROW_MSG("x"), ESS::Exception);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(c.m_lastHadTrace);
}

TEST(ExceptionHookTest, BreakHookChainSkipsTheRemainingHooks)
{
    std::vector<std::string> seen;
    RecordingHook a(seen, "A");
    RecordingHook b(seen, "B", Reaction::Break);
    RecordingHook c(seen, "C");
    EXPECT_THROW(ESS_THROW_MSG("x"), ESS::Exception);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
}

TEST(ExceptionHookTest, HookRethrowReplacesTheRaisedException)
{
    std::vector<std::string> seen;
    RecordingHook a(seen, "A", Reaction::Rethrow);
    RecordingHook b(seen, "B");
    EXPECT_THROW(ESS_THROW_MSG("x"), ESS::HookRethrow);
    EXPECT_EQ(seen, (std::vector<std::string>{"A"}));
}

TEST(ExceptionHookTest, HookEndsWithItsObject)
{
    std::vector<std::string> seen;
    {
        RecordingHook a(seen, "A");
    }
    RecordingHook b(seen, "B");
    EXPECT_THROW(ESS_THROW_MSG("x"), ESS::Exception);
    EXPECT_EQ(seen, (std::vector<std::string>{"B"}));
}

class HookDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HookDeathTest, RegisteringTwiceIsFatal)
{
    EXPECT_EXIT(
        {
            std::vector<std::string> seen;
            RecordingHook a(seen, "A");
            ESS::RegisterHook(&a);
        },
        PlatformTest::FatalEnd(), "Aborted! .*p == m_list.end\\(\\)");
}

TEST_F(HookDeathTest, UnregisteringAnUnknownHookIsFatal)
{
    EXPECT_EXIT(
        {
            std::vector<std::string> seen;
            RecordingHook a(seen, "A");
            ESS::UnregisterHook(&a);
            ESS::UnregisterHook(&a);
        },
        PlatformTest::FatalEnd(), "p != m_list.end\\(\\)");
}

TEST_F(HookDeathTest, UnregisteringBeforeAnyRegistrationIsFatal)
{
    // The threadsafe style runs this test alone in a fresh process: no hook list exists yet.
    EXPECT_EXIT(ESS::UnregisterHook(reinterpret_cast<ESS::ExceptionHook*>(0x10)), PlatformTest::FatalEnd(),
                "pHooksList");
}

TEST_F(HookDeathTest, HookThrowingStdExceptionEndsTheProcessWithItsText)
{
    EXPECT_EXIT(
        {
            std::vector<std::string> seen;
            RecordingHook a(seen, "A", Reaction::ThrowStd);
            ESS_THROW_MSG("x");
        },
        PlatformTest::FatalEnd(), "Exception in exception hook, aborted\nhook failed");
}

TEST_F(HookDeathTest, HookThrowingAnythingElseEndsTheProcess)
{
    // The hook fails again for the report about itself; that second failure is reported without
    // hooks instead of starting over.
    EXPECT_EXIT(
        {
            std::vector<std::string> seen;
            RecordingHook a(seen, "A", Reaction::ThrowInt);
            ESS_THROW_MSG("x");
        },
        PlatformTest::FatalEnd(), "Exception in exception hook, aborted\n<<<");
}

}  // namespace
