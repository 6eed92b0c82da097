#include "Utils/Result.h"

#include "ESS/tests/AssertionDeath.h"
#include "Platform/Base/TypeName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DemoError {
    int m_code;
    std::wstring ToString() const { return L"code " + std::to_wstring(m_code); }
};

using DemoResult = Utils::Result<DemoError, 0>;

DemoResult Fail(int code) { return DemoResult(DemoError{code}, L"demo_call", ESS::CppLocation{"demo.cpp", "f()", 12}); }

TEST(Result, SuccessHasNoError)
{
    const DemoResult ok;
    EXPECT_TRUE(ok.IsOk());
    EXPECT_ASSERTION((void)ok.Err(), "m_error");
}

TEST(Result, FailureDescribesTheError)
{
    const DemoResult failed = Fail(5);
    ASSERT_FALSE(failed.IsOk());
    EXPECT_EQ(failed.Err().ToString(), L"code 5");
    EXPECT_EQ(failed.Err().Description(), L"UResult<" + ESS::ToWide(Platform::RawTypeName<DemoError>()) +
                                              L">: code 5 'demo_call' @ demo.cpp:12 in f()");
}

TEST(Result, DescriptionWithoutMessageOrLocation)
{
    const DemoResult failed(DemoError{1}, L"", ESS::CppLocation{});
    EXPECT_EQ(failed.Err().Description(),
              L"UResult<" + ESS::ToWide(Platform::RawTypeName<DemoError>()) + L">: code 1");
}

TEST(Result, ThrownExceptionKeepsTheErrorAlive)
{
    try {
        Fail(7).Err().Throw(ESS_HERE, L"while testing");
        FAIL() << "no exception";
    } catch (const DemoResult::Exception& e) {
        // The result is gone; the exception still holds its error.
        EXPECT_EQ(e.Value().m_code, 7);
        EXPECT_EQ(e.Error().ToString(), L"code 7");
        EXPECT_EQ(e.Message(), L"Failed result 'while testing'\n" + e.Error().Description());
        const Utils::ResultException copy = e;
        EXPECT_EQ(&copy.Error(), &e.Error());
    }
}

TEST(Result, ExceptionIsAnEssException)
{
    EXPECT_THROW(Fail(1).Err().Throw(ESS_HERE, L""), ESS::Exception);
    try {
        Fail(1).Err().Throw(ESS_HERE, L"");
    } catch (const Utils::ResultException& e) {
        EXPECT_EQ(e.Message().substr(0, 14), L"Failed result\n");
    }
}

TEST(Result, CopiesShareTheError)
{
    const DemoResult a = Fail(3);
    const DemoResult b = a;
    EXPECT_EQ(&a.Err(), &b.Err());
}

TEST(Result, RaisedAsAssertion)
{
    EXPECT_ASSERTION(Fail(9).Err().RaiseAssertion(ESS_HERE, L"fatal"),
                     "Failed result 'fatal'\nUResult<" + Platform::RawTypeName<DemoError>() +
                         ">: code 9 'demo_call' @ demo.cpp:12 in f()");
}

}  // namespace
