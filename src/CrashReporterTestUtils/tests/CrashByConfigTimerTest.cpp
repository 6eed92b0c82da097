#include <gtest/gtest.h>

#include "CrashReporterTestUtils/CrashByConfigTimer.h"

namespace {

using CrashReporterTestUtils::CrashType;
using CrashReporterTestUtils::ParseCrashJson;

struct PlanCase {
    const wchar_t* m_text;
    bool m_armed;
    int m_timeMs;
    const char* m_type;
    const char* m_thread;
};

class CrashPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CrashPlanTest, ReadsThePlanOrNothing)
{
    const PlanCase& c = GetParam();
    const auto plan = ParseCrashJson(c.m_text);
    ASSERT_EQ(plan.has_value(), c.m_armed);
    if (!plan)
        return;
    EXPECT_EQ(plan->m_timeMs, c.m_timeMs);
    EXPECT_EQ(plan->m_type.ToString(), c.m_type);
    EXPECT_EQ(plan->m_threadName, c.m_thread);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CrashPlanTest,
    ::testing::Values(PlanCase{LR"({"time_ms": 5000, "thread_name": "", "crash_type": "Assert"})", true, 5000, "Assert", ""},
                      PlanCase{LR"({"time_ms": 10, "crash_type": "AV", "thread_name": "+r"})", true, 10, "AV", "+r"},
                      PlanCase{LR"({"time_ms": 10, "crash_type": "StackOverflow"})", true, 10, "StackOverflow", ""},
                      PlanCase{L"", false, 0, "", ""}, PlanCase{L"{\"time_ms\": 10, ", false, 0, "", ""},
                      PlanCase{LR"({"crash_type": "AV"})", false, 0, "", ""},
                      PlanCase{LR"({"time_ms": 0, "crash_type": "AV"})", false, 0, "", ""},
                      PlanCase{LR"({"time_ms": -5, "crash_type": "AV"})", false, 0, "", ""},
                      PlanCase{LR"({"time_ms": "10", "crash_type": "AV"})", false, 0, "", ""},
                      PlanCase{LR"({"time_ms": 10})", false, 0, "", ""},
                      PlanCase{LR"({"time_ms": 10, "crash_type": "av"})", false, 0, "", ""},
                      PlanCase{LR"({"time_ms": 10, "crash_type": "AV", "thread_name": 3})", false, 0, "", ""},
                      PlanCase{LR"([10, "AV"])", false, 0, "", ""}));

}  // namespace
