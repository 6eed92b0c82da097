#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <ostream>

#include "ESS/Assertion.h"
#include "ESS/Exception.h"
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "ESS/InternalException.h"
#include "ESS/NoReturnException.h"
#include "ESS/Throw.h"
#include "ESS/TutException.h"
#include "ESS/tests/TestEnvironment.h"
#include "Platform/Base/ThreadId.h"

namespace {

class ParseError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

struct InternalTag {};

std::wstring MainThreadText()
{
    return L"main (" + std::to_wstring(Platform::GetCurrentThreadId()) + L")";
}

struct LocationCase {
    const char* file;
    const char* function;
    int line;
    std::string expected;
};

void PrintTo(const LocationCase& c, std::ostream* os)
{
    *os << c.line;
}

class CppLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(CppLocationTest, ToString)
{
    const LocationCase& c = GetParam();
    const ESS::CppLocation location{c.file, c.function, c.line};
    EXPECT_EQ(location.ToString(), c.expected);
    EXPECT_EQ(location.ToWString(), std::wstring(c.expected.begin(), c.expected.end()));
}

INSTANTIATE_TEST_SUITE_P(Locations, CppLocationTest,
                         ::testing::Values(LocationCase{"src/a.cpp", "void f(int)", 12, "src/a.cpp:12 in void f(int)"},
                                           LocationCase{"a.cpp", nullptr, 7, "a.cpp:7 in "},
                                           LocationCase{nullptr, "void f()", 7, ""},
                                           LocationCase{"a.cpp", "g", -1, "a.cpp:-1 in g"}));

TEST(ExceptionTest, DescriptionWithoutMessageHasNoQuotedBlock)
{
    const ESS::Exception e(L"", ESS::CppLocation{"a.cpp", "void f()", 3});
    EXPECT_EQ(e.GetDescription(), L"Exception ESS::Exception in thread " + MainThreadText() + L" @ a.cpp:3 in void f()");
}

TEST(ExceptionTest, DescriptionQuotesTheMessageAndNamesTheDynamicType)
{
    const ParseError e(L"bad line 4", ESS::CppLocation{"p.cpp", "int parse()", 40});
    const ESS::BaseException& base = e;
    EXPECT_EQ(base.GetDescription(), L"Exception \n>>>\nbad line 4\n<<<\n(anonymousnamespace)::ParseError in thread " +
                                         MainThreadText() + L" @ p.cpp:40 in int parse()");
}

TEST(ExceptionTest, NullFileLeavesOutTheLocation)
{
    const ESS::Exception e(L"m", ESS::CppLocation{});
    EXPECT_EQ(e.GetDescription(), L"Exception \n>>>\nm\n<<<\nESS::Exception in thread " + MainThreadText());
}

TEST(ExceptionTest, UnnamedThreadIsItsDecimalId)
{
    std::wstring description;
    std::wstring id;
    std::thread worker([&] {
        description = ESS::Exception(L"", ESS::CppLocation{}).GetDescription();
        id = std::to_wstring(Platform::GetCurrentThreadId());
    });
    worker.join();
    EXPECT_EQ(description, L"Exception ESS::Exception in thread " + id);
}

TEST(ExceptionTest, WhatIsUtf8OfTheDescription)
{
    const ESS::Exception e(L"Gr\u00FC\u00DFe \u20AC", ESS::CppLocation{});
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Exception \n>>>\nGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n<<<\nESS::Exception in thread main (", 0), 0u);
}

TEST(ExceptionTest, AttachingTheStackTraceRenewsWhat)
{
    ESS::Exception e(L"x", ESS::CppLocation{"a.cpp", "f", 1});
    const std::string before = e.what();
    EXPECT_EQ(before.find("* Stack trace *"), std::string::npos);

    ESS::AttachStackTrace(e);
    EXPECT_EQ(e.StackTrace(), EssTest::kStackTrace);
    const std::string after = e.what();
    EXPECT_EQ(after, before + "\n* Stack trace *\n" + e.StackTrace());
}

TEST(ExceptionTest, CopyKeepsEveryField)
{
    ESS::Exception e(L"msg", ESS::CppLocation{"a.cpp", "f", 9});
    ESS::AttachStackTrace(e);
    const std::string what = e.what();
    const ESS::Exception copy(e);
    EXPECT_STREQ(copy.Location().m_file, "a.cpp");
    EXPECT_EQ(copy.Location().m_line, 9);
    EXPECT_EQ(copy.Message(), L"msg");
    EXPECT_EQ(copy.StackTrace(), e.StackTrace());
    EXPECT_EQ(std::string(copy.what()), what);
}

TEST(ExceptionTest, TutAndNoReturnAreNotComponentErrors)
{
    const auto caughtAsComponentError = [](auto raise) {
        try {
            try {
                raise();
            } catch (const ESS::Exception&) {
                return true;
            }
        } catch (const ESS::BaseException&) {
            return false;
        }
        return false;
    };
    EXPECT_FALSE(caughtAsComponentError([] { ESS::ThrowTutException(L"p != 0", ESS_HERE); }));
    EXPECT_FALSE(caughtAsComponentError([] { ESS_NO_RETURN(); }));
    EXPECT_TRUE(caughtAsComponentError([] { ESS_THROW_MSG("plain"); }));

    EXPECT_THROW(ESS_NO_RETURN(), std::exception);
    try {
        ESS_NO_RETURN();
    } catch (const ESS::NoReturnException& e) {
        EXPECT_EQ(e.Message(), L"No return!");
        EXPECT_TRUE(e.StackTrace().empty());
    }
}

TEST(ExceptionTest, ThrowProtocolThrowsTheRaisedClassWithItsTrace)
{
    try {
        ESS_THROW(ParseError, "unexpected end");
        FAIL() << "not thrown";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.Message(), L"unexpected end");
        EXPECT_EQ(e.StackTrace(), EssTest::kStackTrace);
        EXPECT_NE(std::string(e.Location().m_file).find("ExceptionTest.cpp"), std::string::npos);
    }
}

// Throwing takes addresses only: names are read when the error is first described, once.
TEST(ExceptionTest, TraceIsDescribedOnlyWhenAskedForAndOnce)
{
    try {
        ESS_THROW(ParseError, "unexpected end");
    } catch (const ParseError& e) {
        const int before = EssTest::g_descriptions.load();
        const ParseError copy(e);
        EXPECT_EQ(EssTest::g_descriptions.load(), before);
        const std::string what = e.what();
        EXPECT_EQ(EssTest::g_descriptions.load(), before + 1);
        EXPECT_EQ(what.substr(what.size() - std::string(EssTest::kStackTrace).size()), EssTest::kStackTrace);
        EXPECT_EQ(e.StackTrace(), EssTest::kStackTrace);
        EXPECT_EQ(EssTest::g_descriptions.load(), before + 1);
    }
}

TEST(ExceptionTest, TutCheckCarriesTheCondition)
{
    const int* p = nullptr;
    try {
        ESS_TUT_CHECK(p != 0);
        FAIL() << "not thrown";
    } catch (const ESS::TutException& e) {
        EXPECT_EQ(e.Message(), L"p != 0");
    }
}

TEST(ExceptionTest, ValueExceptionCarriesItsValue)
{
    using ComError = ESS::BaseExceptionT<std::int32_t>;
    try {
        ESS::DoThrow(ComError(L"COM", ESS_HERE, -2147467259));
    } catch (const ESS::Exception& e) {
        const auto* com = dynamic_cast<const ComError*>(&e);
        ASSERT_NE(com, nullptr);
        EXPECT_EQ(com->Value(), -2147467259);
    }
}

TEST(ExceptionTest, InternalExceptionCarriesNoStackTrace)
{
    using Internal = ESS::InternalException<InternalTag>;
    try {
        ESS_THROW(Internal, L"device busy");
    } catch (const ESS::Exception& e) {
        EXPECT_TRUE(e.StackTrace().empty());
        EXPECT_NE(dynamic_cast<const ESS::INonTraceable*>(&e), nullptr);
    }
}

TEST(ExceptionTest, DisablerTurnsStackTracesOffAndNests)
{
    EXPECT_FALSE(ESS::ExceptionStackTraceScopedDisabler::IsActive());
    {
        auto outer = std::make_unique<ESS::ExceptionStackTraceScopedDisabler>();
        {
            ESS::ExceptionStackTraceScopedDisabler inner;
            EXPECT_TRUE(ESS::ExceptionStackTraceScopedDisabler::IsActive());
        }
        EXPECT_TRUE(ESS::ExceptionStackTraceScopedDisabler::IsActive());
        try {
            ESS_THROW_MSG("quiet");
        } catch (const ESS::Exception& e) {
            EXPECT_TRUE(e.StackTrace().empty());
        }
    }
    EXPECT_FALSE(ESS::ExceptionStackTraceScopedDisabler::IsActive());
}

TEST(ExceptionTest, DisablerEndingFirstRestoresTheStateItFound)
{
    auto first = std::make_unique<ESS::ExceptionStackTraceScopedDisabler>();
    auto second = std::make_unique<ESS::ExceptionStackTraceScopedDisabler>();
    second.reset();
    EXPECT_TRUE(ESS::ExceptionStackTraceScopedDisabler::IsActive());
    first.reset();
    EXPECT_FALSE(ESS::ExceptionStackTraceScopedDisabler::IsActive());
}

}  // namespace
