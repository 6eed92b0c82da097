#include <gtest/gtest.h>

#include <string>

#include <pj/errno.h>

#include "ESS/tests/AssertionDeath.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjShared/Helpers.h"
#include "PjShared/PjstrPool.h"
#include "ProtoTestSupport.h"
#include "Utils/TextEncodings.h"

namespace {

using PjShared::Helpers::PjsExecApi;
using PjShared::Helpers::ResolveErrorDesc;

struct ErrorCase {
    int status;
    const wchar_t* text;
};

class ResolveErrorDescTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ResolveErrorDescTest, GivesTheKnownText)
{
    EXPECT_EQ(ResolveErrorDesc(GetParam().status), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codes, ResolveErrorDescTest,
                         ::testing::Values(ErrorCase{170001, L"derrInternalDriverError"},
                                           ErrorCase{170002, L"derrUnknown"},
                                           ErrorCase{170003, L"derrUnsuportedBitPerSample"},
                                           ErrorCase{170004, L"derrUnsuportedClockRate"},
                                           ErrorCase{PJ_EINVAL, L"Invalid value or argument (PJ_EINVAL)"},
                                           ErrorCase{0, L"Success"}));

TEST(ResolveErrorDesc, CodesBesideTheDriverRangeAreTheLibrarys)
{
    EXPECT_NE(ResolveErrorDesc(170000), L"derrInternalDriverError");
    EXPECT_NE(ResolveErrorDesc(170005), L"derrUnsuportedClockRate");
    EXPECT_FALSE(ResolveErrorDesc(170005).empty());
}

class PjsExecApiTest : public ::testing::Test {
protected:
    std::vector<std::string> Warnings() const { return m_capture.Matching("|Warning|"); }

    ProtoTest::LogCapture m_capture;
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "ApiTest"};
};

TEST_F(PjsExecApiTest, SuccessGivesTrueAndNoWarning)
{
    int calls = 0;
    EXPECT_TRUE(PjsExecApi(m_log, [&] { ++calls; return 0; }, L"pj_ok_call", false));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(PjsExecApiTest, FailureLogsOneWarningAndFillsTheDetails)
{
    PjShared::Helpers::ApiErrorDetails details;
    EXPECT_FALSE(PjsExecApi(m_log, [] { return PJ_EINVAL; }, L"pjsua_conf_adjust_tx_level Level:50", false, &details));
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], "R.ApiTest|Warning|PJ call 'pjsua_conf_adjust_tx_level Level:50' failed: Invalid value or "
                             "argument (PJ_EINVAL)");
    EXPECT_EQ(details.code, PJ_EINVAL);
    EXPECT_EQ(details.text, L"Invalid value or argument (PJ_EINVAL)");
}

TEST(PjsExecApiDeath, FailureWithAssertEndsTheProcess)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "ApiTest");
    EXPECT_ASSERTION(PjsExecApi(log, [] { return 170003; }, L"pjmedia_port_destroy", true),
                     "PJ call 'pjmedia_port_destroy' failed: derrUnsuportedBitPerSample");
    EXPECT_ASSERTION(PjsExecApi(log, {}, L"x", false), "fn");
}

TEST(PjstrPool, EachTextHasItsOwnStorageUntilThePoolEnds)
{
    PjShared::PjstrPool pool;
    const pj_str_t a = pool.Make("123#");
    const pj_str_t b = pool.Make("123#");
    for (int i = 0; i < 100; ++i)
        pool.Make("filler " + std::to_string(i));
    EXPECT_NE(a.ptr, b.ptr);
    EXPECT_EQ(std::string(a.ptr, a.slen), "123#");
    EXPECT_EQ(std::string(b.ptr, b.slen), "123#");
    EXPECT_EQ(pool.Make(std::string("ab\0cd", 5)).slen, 2);
}

TEST(PjstrPoolDeath, AnEmptyTextIsRefused)
{
    PjShared::PjstrPool pool;
    EXPECT_ASSERTION(pool.Make(""), "!s.empty()");
}

}  // namespace
