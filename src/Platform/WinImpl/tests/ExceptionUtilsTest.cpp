#include <signal.h>

#include <cstdint>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>

#include <boost/function.hpp>
#include <gtest/gtest.h>

#include "ESS/Exception.h"
#include "ESS/Throw.h"
#include "Platform/Base/TypeName.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Platform/WinImpl/StackWalkerEx.h"
#include "Platform/WinImpl/Win32/COMError.h"
#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using WinExcept::ExceptionPointers;
using WinExcept::ExceptionRecord;

struct AccessCase {
    const char* name;
    std::uint32_t numberParameters;
    std::uint64_t kind;
    const wchar_t* expected;
};

void PrintTo(const AccessCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccessViolationTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessViolationTest, KindAndAddressFollowTheCode)
{
    ExceptionRecord record;
    record.m_code = WinExcept::kAccessViolation;
    record.m_address = 0x0041A2B3;
    record.m_numberParameters = GetParam().numberParameters;
    record.m_information[0] = GetParam().kind;
    record.m_information[1] = 0;
    ExceptionPointers ep;
    ep.m_record = &record;
    const Utils::ExceptionInfo info = WinExcept::GetExceptionInfo(ep);
    EXPECT_EQ(info.m_systemText, GetParam().expected);
    EXPECT_TRUE(info.m_stackTrace.empty());  // no context
    EXPECT_TRUE(info.m_typeName.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AccessViolationTest,
    ::testing::Values(
        AccessCase{"Write", 2, 1, L"Windows Exception EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x0041a2b3; write 0x00000000"},
        AccessCase{"Read", 2, 0, L"Windows Exception EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x0041a2b3; read 0x00000000"},
        AccessCase{"Dep", 2, 8, L"Windows Exception EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x0041a2b3; DEP 0x00000000"},
        AccessCase{"Other", 2, 2,
                   L"Windows Exception EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x0041a2b3; undefined 0x00000000"},
        AccessCase{"OneParameter", 1, 1, L"Windows Exception EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x0041a2b3"}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST(ExceptionInfoTranslationTest, UnlistedCodeHasNoDetail)
{
    ExceptionRecord record;
    record.m_code = 0x406D1388;
    record.m_address = 0x75C2C54F;
    record.m_numberParameters = 2;
    ExceptionPointers ep;
    ep.m_record = &record;
    EXPECT_EQ(WinExcept::GetExceptionInfo(ep).m_systemText, L"Windows Exception 0x406d1388 at 0x75c2c54f");
    EXPECT_EQ(WinExcept::ThrownTypeName(&ep), "");
    EXPECT_EQ(WinExcept::ExceptionCast<std::exception>(&ep), nullptr);
}

// Test classes whose std::exception part does not start the object.
struct A {
    virtual void Nothing() {}
    virtual ~A() = default;
    std::string m_a;
};
struct B : A {
    virtual void More() {}
    std::string m_b;
};
struct C : B, std::exception {
    explicit C(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    std::string m_message;
};
struct D : C {
    D() : C("Everything is fine") {}
    std::string m_d;
};
struct V : virtual std::exception {
    const char* what() const noexcept override { return "virtual base"; }
};

template <class Fn>
ExceptionPointers Caught(Fn fn, ExceptionRecord& record)
{
    record.m_code = WinExcept::kCppException;
    record.m_address = 0x1000;
    ExceptionPointers ep;
    ep.m_record = &record;
    try {
        fn();
    } catch (...) {
        ep.m_thrown = std::current_exception();
    }
    return ep;
}

TEST(ExceptionCastTest, FindsABaseThatDoesNotStartTheObject)
{
    ExceptionRecord record;
    const ExceptionPointers ep = Caught([] { throw D(); }, record);
    const std::exception* e = WinExcept::ExceptionCast<std::exception>(&ep);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->what(), "Everything is fine");
    const D* d = WinExcept::ExceptionCast<D>(&ep);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(static_cast<const void*>(e), static_cast<const void*>(d));  // not the same address
    EXPECT_EQ(e, static_cast<const std::exception*>(d));
    EXPECT_EQ(WinExcept::ExceptionCast<std::runtime_error>(&ep), nullptr);

    EXPECT_EQ(WinExcept::ThrownTypeName(&ep), Platform::RawTypeName<D>());
    const std::vector<std::string> expected{Platform::RawTypeName<D>(), Platform::RawTypeName<C>(),
                                            Platform::RawTypeName<B>(), Platform::RawTypeName<A>(),
                                            Platform::RawTypeName<std::exception>()};
    EXPECT_EQ(WinExcept::ThrownTypeNames(&ep), expected);

    const auto [type, info] = WinExcept::GetCppExceptionInfo(&ep);
    EXPECT_EQ(type, Platform::RawTypeName<D>());
    EXPECT_EQ(info, L"Everything is fine");
}

TEST(ExceptionCastTest, BaseThroughAVirtualBaseIsFoundHere)
{
    // The g++ runtime finds virtual bases too (unlike the other platform's runtime records).
    ExceptionRecord record;
    const ExceptionPointers ep = Caught([] { throw V(); }, record);
    const std::exception* e = WinExcept::ExceptionCast<std::exception>(&ep);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->what(), "virtual base");
}

TEST(ExceptionCastTest, RecordsOfThrownObjects)
{
    ExceptionRecord record;
    const ExceptionPointers ess = Caught([] { ESS_THROW_MSG(L"broken"); }, record);
    Utils::ExceptionInfo info = WinExcept::GetExceptionInfo(ess);
    EXPECT_EQ(info.m_systemText, L"Windows Exception EXCEPTION_MS_CPP (0xe06d7363) at 0x00001000");
    EXPECT_EQ(info.m_typeName, Platform::RawTypeName<ESS::Exception>());
    EXPECT_EQ(info.m_info, WinExcept::ExceptionCast<ESS::BaseException>(&ess)->GetDescription());

    const ExceptionPointers std = Caught([] { throw std::runtime_error("x"); }, record);
    info = WinExcept::GetExceptionInfo(std);
    EXPECT_EQ(info.m_typeName, "std::runtime_error");
    EXPECT_EQ(info.m_info, L"x");

    // COM errors: the HRESULT's standard message, with the thrown object's own type.
    const ExceptionPointers com = Caught([] { throw Win32::COMError(static_cast<Win32::HRESULT>(0x80040205), ESS_HERE); },
                                         record);
    info = WinExcept::GetExceptionInfo(com);
    EXPECT_EQ(info.m_typeName, Platform::RawTypeName<Win32::COMError>());
    EXPECT_EQ(info.m_info, L"IDispatch error #5");
    const ExceptionPointers plainCom = Caught([] { throw Win32::_com_error(Win32::kEFail); }, record);
    info = WinExcept::GetExceptionInfo(plainCom);
    EXPECT_EQ(info.m_typeName, Platform::RawTypeName<Win32::ComError>());
    EXPECT_EQ(info.m_info, Win32::ComError(Win32::kEFail).ErrorMessage());
    EXPECT_FALSE(info.m_info.empty());

    const ExceptionPointers plain = Caught([] { throw 7; }, record);
    info = WinExcept::GetExceptionInfo(plain);
    EXPECT_EQ(info.m_typeName, "int");
    EXPECT_TRUE(info.m_info.empty());
}

TEST(ExceptionCastDeathTest, NullPointersAreFatal)
{
    EXPECT_ASSERTION(WinExcept::ExceptionCast<std::exception>(nullptr), "ep != 0");
}

std::string g_handlerTrace;

void TraceInHandler(int, siginfo_t*, void* context)
{
    g_handlerTrace = WinExcept::ContextStackTrace(static_cast<const ucontext_t*>(context));
}

__attribute__((noinline)) void RaiseFromNamedFunction()
{
    ::raise(SIGUSR1);
    asm volatile("" ::: "memory");
}

TEST(ContextStackTraceTest, StartsAtTheInterruptedCodeAndNamesTheCallers)
{
    EXPECT_EQ(WinExcept::ContextStackTrace(nullptr), "");
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_sigaction = &TraceInHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    RaiseFromNamedFunction();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_NE(g_handlerTrace.find("\n(anonymous namespace)::RaiseFromNamedFunction\n"), std::string::npos)
        << g_handlerTrace;
    EXPECT_NE(g_handlerTrace.find("ContextStackTraceTest_StartsAtTheInterruptedCodeAndNamesTheCallers_Test::TestBody"),
              std::string::npos);
    EXPECT_EQ(g_handlerTrace.find("TraceInHandler"), std::string::npos) << g_handlerTrace;
    EXPECT_EQ(g_handlerTrace.find("WalkStack"), std::string::npos) << g_handlerTrace;
    EXPECT_NE(g_handlerTrace.back(), '\n');
}

TEST(FramesTextTest, UnknownFramesAreUndef)
{
    const std::uint64_t pcs[] = {0x10, 0x20};
    EXPECT_EQ(WinExcept::FramesText(pcs, 2), "<undef>\n<undef>");
    EXPECT_EQ(WinExcept::FramesText(pcs, 0), "");
}

// A recursion repeats its few addresses over the whole stack: every line keeps its own frame's name.
TEST(FramesTextTest, RepeatedFramesAreNamedOnEveryLine)
{
    const std::uint64_t named = reinterpret_cast<std::uintptr_t>(&RaiseFromNamedFunction) + 1;
    const std::string name = Platform::ResolveFrame(named).m_name;
    ASSERT_EQ(name, "(anonymous namespace)::RaiseFromNamedFunction");
    const std::uint64_t pcs[] = {named, 0x10, named, named, 0x10};
    EXPECT_EQ(WinExcept::FramesText(pcs, 5), name + "\n<undef>\n" + name + "\n" + name + "\n<undef>");
}

// The throw tracker hands every thrown exception to the error system's boost hook.
TEST(ThrowTrackerDeathTest, CallThroughAnEmptyBoostFunctionEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            boost::function<void()> empty;
            empty();
        },
        PlatformTest::FatalEnd(), ">>>\nboost::bad_function_call\n<<<\nESS::Assertion");
}

}  // namespace
