#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ESS/Exception.h"
#include "ESS/Throw.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Platform/WinImpl/OsTryCatch.h"

namespace {

// The faults are volatile accesses in functions of their own: no optimiser may drop them or
// assume them away, so they happen in every build type.
volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;

__attribute__((noinline, no_sanitize("address", "undefined"))) void ReadThroughNull()
{
    g_sink = *g_null;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThroughNull()
{
    *g_null = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero()
{
    g_sink = 100 / g_zero;
}

__attribute__((noinline)) void ThrowingFunction()
{
    ESS_THROW_MSG("cannot go on");
}

__attribute__((noinline)) void ThrowingStd()
{
    throw std::runtime_error("x");
}

template <class Fn>
std::unique_ptr<Utils::ExceptionInfo> Guard(Fn fn, Platform::OsTryCatchType mode)
{
    Utils::ExecuterWrapper<Fn> executor(fn);
    return Platform::OsTryCatch(executor, mode);
}

class OsTryCatchModeTest : public ::testing::TestWithParam<Platform::OsTryCatchType> {};

TEST_P(OsTryCatchModeTest, WorkThatReturnsGivesNoRecord)
{
    bool ran = false;
    EXPECT_EQ(Guard([&] { ran = true; }, GetParam()), nullptr);
    EXPECT_TRUE(ran);
}

TEST_P(OsTryCatchModeTest, ThrownEssExceptionIsRecordedFromTheThrowPoint)
{
    const auto info = Guard([] { ThrowingFunction(); }, GetParam());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_typeName, "ESS::Exception");
    EXPECT_EQ(info->m_systemText.rfind(L"Windows Exception EXCEPTION_MS_CPP (0xe06d7363) at 0x", 0), 0u);
    EXPECT_NE(info->m_systemText, L"Windows Exception EXCEPTION_MS_CPP (0xe06d7363) at 0x00000000");
    EXPECT_NE(info->m_stackTrace.find("ThrowingFunction"), std::string::npos) << info->m_stackTrace;
    EXPECT_EQ(info->m_info.rfind(L"Exception \n>>>\ncannot go on\n<<<\nESS::Exception in thread ", 0), 0u);
}

TEST_P(OsTryCatchModeTest, ThrownStdExceptionGivesTypeAndWhat)
{
    const auto info = Guard([] { ThrowingStd(); }, GetParam());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_typeName, "std::runtime_error");
    EXPECT_EQ(info->m_info, L"x");
    EXPECT_NE(info->m_stackTrace.find("ThrowingStd"), std::string::npos) << info->m_stackTrace;
    const std::wstring description = info->GetDescription();
    EXPECT_NE(description.find(L"; Exception type 'std::runtime_error' info 'x'\n * stack trace * \n"),
              std::wstring::npos);
}

TEST_P(OsTryCatchModeTest, ThrownPlainValueGivesItsTypeOnly)
{
    const auto info = Guard([] { throw 42; }, GetParam());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_typeName, "int");
    EXPECT_TRUE(info->m_info.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, OsTryCatchModeTest,
                         ::testing::Values(Platform::enOsTCTRegular, Platform::enOsTCTDefault,
                                           Platform::enOsTCTAllWindows));

TEST(OsTryCatchTest, CatchEverythingTurnsAFaultIntoARecordAndGoesOn)
{
    for (int round = 0; round < 2; ++round) {
        const auto read = Guard([] { ReadThroughNull(); }, Platform::enOsTCTAllWindows);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->m_typeName.empty());
        EXPECT_TRUE(read->m_info.empty());
        const std::string text(read->m_systemText.begin(), read->m_systemText.end());
        EXPECT_TRUE(::testing::internal::RE::FullMatch(
            text, "Windows Exception EXCEPTION_ACCESS_VIOLATION \\(0xc0000005\\) at 0x[0-9a-f]{8,16}; read 0x00000000"))
            << text;
        // The trace starts at the faulting function.
        const std::string firstFrame = read->m_stackTrace.substr(0, read->m_stackTrace.find('\n'));
        EXPECT_NE(firstFrame.find("ReadThroughNull"), std::string::npos) << read->m_stackTrace;
    }

    const auto write = Guard([] { WriteThroughNull(); }, Platform::enOsTCTAllWindows);
    ASSERT_NE(write, nullptr);
    const std::wstring& text = write->m_systemText;
    EXPECT_EQ(text.substr(text.size() - 18), L"; write 0x00000000");
}

TEST(OsTryCatchTest, CatchEverythingNamesTheDivisionByZero)
{
    const auto info = Guard([] { DivideByZero(); }, Platform::enOsTCTAllWindows);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_systemText.rfind(L"Windows Exception EXCEPTION_INT_DIVIDE_BY_ZERO (0xc0000094) at 0x", 0), 0u);
}

TEST(OsTryCatchTest, CatchEverythingWorksOnEveryThread)
{
    std::unique_ptr<Utils::ExceptionInfo> first;
    std::unique_ptr<Utils::ExceptionInfo> second;
    std::thread worker([&] {
        first = Guard([] { WriteThroughNull(); }, Platform::enOsTCTAllWindows);
        // Nested: the inner fault lands in the inner guard, the outer work goes on.
        second = Guard(
            [] {
                auto inner = Guard([] { ReadThroughNull(); }, Platform::enOsTCTAllWindows);
                if (inner)
                    throw std::runtime_error("inner caught");
            },
            Platform::enOsTCTAllWindows);
    });
    worker.join();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_info, L"inner caught");
}

class OsTryCatchDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OsTryCatchDeathTest, RegularModeLetsAFaultPass)
{
    EXPECT_DEATH(
        {
            // A catch-everything guard has installed the fault handler: faults outside it must
            // still reach their earlier handling.
            Guard([] { ReadThroughNull(); }, Platform::enOsTCTAllWindows);
            Guard([] { ReadThroughNull(); }, Platform::enOsTCTRegular);
        },
        "");
}

// In a child: the fault becomes a record and the process carries on after the guard.
[[noreturn]] void FaultInGuardThenGoOn()
{
    const auto info = Guard([] { WriteThroughNull(); }, Platform::enOsTCTAllWindows);
    const bool recorded =
        info && info->m_systemText.rfind(L"Windows Exception EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x", 0) == 0 &&
        info->m_stackTrace.find("WriteThroughNull") != std::string::npos;
    std::fprintf(stderr, "went on after the fault\n");
    std::_Exit(recorded ? 3 : 4);
}

TEST_F(OsTryCatchDeathTest, CatchEverythingInAChildProcessGoesOn)
{
    EXPECT_EXIT(FaultInGuardThenGoOn(), ::testing::ExitedWithCode(3), "went on after the fault");
}

TEST_F(OsTryCatchDeathTest, UnknownModeIsFatal)
{
    EXPECT_EXIT(Guard([] {}, static_cast<Platform::OsTryCatchType>(3)), PlatformTest::FatalEnd(),
                "&& \"Incorrect catch type\"\n<<<");
}

}  // namespace
