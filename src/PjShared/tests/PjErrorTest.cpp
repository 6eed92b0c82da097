#include "PjShared/PjError.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <pj/errno.h>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/Base/TypeName.h"
#include "Utils/TextEncodings.h"

namespace {

struct StatusCase {
    int status;
    bool ok;
    const wchar_t* text;  // the error's text when failed
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.status; }

class ToResultTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ToResultTest, OnlyZeroSucceeds)
{
    const PjShared::Result result = PjShared::ToResult(GetParam().status);
    ASSERT_EQ(result.IsOk(), GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_EQ(result.Err().ToString(), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, ToResultTest,
                         ::testing::Values(StatusCase{0, true, L""},
                                           StatusCase{PJ_EINVAL, false, L"Invalid value or argument (PJ_EINVAL)"},
                                           StatusCase{170003, false, L"derrUnsuportedBitPerSample"}));

TEST(ToResult, NegativeStatusFailsWithTheLibrarysText)
{
    const PjShared::Result result = PjShared::ToResult(-1);
    ASSERT_FALSE(result.IsOk());
    EXPECT_FALSE(result.Err().ToString().empty());
}

TEST(ToResult, RaisedFailureCarriesTheErrorText)
{
    const PjShared::Result result = PjShared::ToResult(170001);
    ASSERT_FALSE(result.IsOk());
    EXPECT_ASSERTION_PREFIX(result.Err().RaiseAssertion(ESS_HERE, L""),
                            "Failed result\nUResult<" + Platform::RawTypeName<PjShared::PjError>() +
                                ">: derrInternalDriverError @ ");
}

TEST(PjError, SuccessIsNoError)
{
    EXPECT_ASSERTION(PjShared::PjError(0), "status != 0");
}

}  // namespace
