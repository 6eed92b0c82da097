#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ESS/AssertElse.h"
#include "ESS/tests/AssertionDeath.h"

namespace {

struct Accepting final : ESS::AssertElse::IHook {
    void OnAssertElse(const ESS::AssertElse::Report& report) override
    {
        texts.push_back(report.Text());
        lines.push_back(report.m_location.m_line);
    }
    std::vector<std::wstring> texts;
    std::vector<int> lines;
};

TEST(AssertElseTest, AcceptingHookLetsCallerGoOn)
{
    Accepting hook;
    ESS::AssertElse::IHook* previous = ESS::AssertElse::SetHook(&hook);
    EXPECT_EQ(previous, nullptr);
    int n = 1;
    ESS_ASSERT_ELSE(n == 1, "fine");
    const int line = __LINE__ + 1;
    ESS_ASSERT_ELSE(n == 2, L"in a destructor");
    EXPECT_EQ(ESS::AssertElse::SetHook(nullptr), &hook);
    EXPECT_EQ(hook.texts, std::vector<std::wstring>{L"n == 2 // in a destructor"});
    EXPECT_EQ(hook.lines, std::vector<int>{line});
}

TEST(AssertElseTest, DefaultHookIsAFailedAssertion)
{
    EXPECT_ASSERTION(ESS_ASSERT_ELSE(1 + 1 == 3, "arithmetic"), "1 + 1 == 3 // arithmetic");
}

}  // namespace
