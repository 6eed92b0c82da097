/*
 * Checks the text that Platform's stack-trace functions give back. Small noinline helpers take a
 * trace, capture addresses or throw, so each test knows which function name should come first. The
 * tests cover the first line of a trace, a trace asked for from inside the debug-output hook,
 * traces taken on several threads at once, traces attached to ESS exceptions, and addresses
 * described later on another thread. They also cover the fixed text for an overridden Windows 5
 * version and the StackWalkerEx formatters. Two cases run in death-test children because the
 * symbol-file answer and the disabled library must start fresh in a new process.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ESS/Throw.h"
#include "Platform/Base/StackTrace.h"
#include "Platform/WinImpl/DebugOutput.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/StackWalkerEx.h"
#include "Utils/TextEncodings.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

std::string FirstLine(const std::string& text)
{
    // If there is no newline, find gives npos and substr keeps the whole text; an empty text gives
    // "".
    return text.substr(0, text.find('\n'));
}

__attribute__((noinline)) std::string TraceFromNamedFunction()
{
    std::string trace;
    Platform::GetStackTrace(trace);
    // Work after the call means GetStackTrace is not a tail call, so this function's frame is
    // still on the stack while the trace is taken.
    asm volatile("" ::: "memory");
    return trace;
}

__attribute__((noinline)) Platform::StackAddresses CaptureInNamedFunction()
{
    Platform::StackAddresses frames;
    Platform::CaptureStack(frames);
    asm volatile("" ::: "memory");
    return frames;
}

__attribute__((noinline)) void ThrowFromNamedFunction()
{
    ESS_THROW_MSG(L"failure with a trace");
}

TEST(StackTraceTest, FirstLineIsTheCaller)
{
    ASSERT_TRUE(Platform::ProgramPdbExists());
    const std::string trace = TraceFromNamedFunction();
    // The first line names the function that asked for the trace, with no parameter list and no
    // walker frames above it.
    EXPECT_EQ(FirstLine(trace), "(anonymous namespace)::TraceFromNamedFunction");
    EXPECT_NE(trace.find("StackTraceTest_FirstLineIsTheCaller_Test::TestBody\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("StackWalker"), std::string::npos) << trace;
    // Every line ends with a newline, the last one included.
    EXPECT_EQ(trace.back(), '\n');
}

// The walker reports to the debugger output while the trace is taken; a trace asked for from
// there comes out empty instead of waiting for the lock its own thread holds.
TEST(StackTraceTest, TraceAskedForWhileTakingOneIsEmpty)
{
    std::vector<std::string> inner;
    Platform::detail::SetDebugOutputHookForTest([&](const std::string&) {
        std::string nested = "not asked";
        Platform::GetStackTrace(nested);
        inner.push_back(nested);
    });
    std::string outer;
    Platform::GetStackTrace(outer);
    // The hook is removed before any ASSERT can return early, so no later test inherits it.
    Platform::detail::SetDebugOutputHookForTest(nullptr);
    EXPECT_FALSE(outer.empty());
    ASSERT_FALSE(inner.empty());
    // Each nested request replaced "not asked" with "".
    for (const std::string& nested : inner)
        EXPECT_EQ(nested, "");
}

TEST(StackTraceTest, TracesOnSeveralThreadsAtOnceNameTheirCallers)
{
    std::vector<std::string> traces(4);
    std::vector<std::string> resolved(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < traces.size(); ++i) {
        // Each thread writes only its own slot i, so the vectors need no lock; they are read only
        // after every join.
        threads.emplace_back([&, i] {
            traces[i] = TraceFromNamedFunction();
            // The structured-exception translation resolves without the stack-trace lock.
            resolved[i] = Platform::ResolveFrame(reinterpret_cast<std::uint64_t>(&TraceFromNamedFunction)).m_name;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < traces.size(); ++i) {
        EXPECT_EQ(FirstLine(traces[i]), "(anonymous namespace)::TraceFromNamedFunction") << i;
        EXPECT_EQ(resolved[i], "(anonymous namespace)::TraceFromNamedFunction") << i;
    }
}

TEST(StackTraceTest, ExceptionDescriptionCarriesTrace)
{
    try {
        ThrowFromNamedFunction();
        FAIL() << "no exception";
    } catch (const ESS::Exception& e) {
        // The trace starts at its caller, the throw protocol, then reaches the raising function.
        EXPECT_EQ(FirstLine(e.StackTrace()), "ESS::AttachStackTrace");
        const std::string description = Utils::UnicodeToUtf8(e.GetDescription());
        // The description holds a "* Stack trace *" header line followed by the trace, which
        // starts at ESS::AttachStackTrace.
        EXPECT_NE(description.find("\n* Stack trace *\nESS::AttachStackTrace\n"), std::string::npos) << description;
        EXPECT_NE(description.find("\n(anonymous namespace)::ThrowFromNamedFunction\n"), std::string::npos);
        EXPECT_NE(description.find("StackTraceTest_ExceptionDescriptionCarriesTrace_Test::TestBody"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("ThrowFromNamedFunction"), std::string::npos);
    }
}

// A stack taken as addresses is named where it is described, later and elsewhere.
TEST(StackTraceTest, CapturedStackIsNamedWhenDescribed)
{
    const Platform::StackAddresses frames = CaptureInNamedFunction();
    ASSERT_FALSE(frames.empty());
    std::string trace;
    // The addresses are turned into names on a new thread after CaptureInNamedFunction has
    // returned, so naming does not depend on the capturing stack.
    std::thread([&] { Platform::DescribeStack(frames, trace); }).join();
    EXPECT_EQ(FirstLine(trace), "(anonymous namespace)::CaptureInNamedFunction");
    EXPECT_NE(trace.find("StackTraceTest_CapturedStackIsNamedWhenDescribed_Test::TestBody\n"), std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("StackWalker"), std::string::npos) << trace;
}

TEST(StackTraceTest, WindowsMajorFiveHasNoTrace)
{
    // The record starts empty and gets only the fields that matter; SetOsVersionForTest makes
    // GetStackTrace use it in place of the real version.
    Platform::OsVersionReader xp{Platform::OsVersionReader::EmptyTag{}};
    xp.m_osType = Platform::kOsWindows;
    xp.m_major = 5;
    Platform::detail::SetOsVersionForTest(xp);
    std::string trace = "old";
    Platform::GetStackTrace(trace);
    // The fixed notice replaces the earlier "old" content.
    EXPECT_EQ(trace, "<Stack trace not available on current OS version!>");

    // Only a Windows record: kernel 5.x of this platform still gives traces.
    xp.m_osType = Platform::kOsLinux;
    Platform::detail::SetOsVersionForTest(xp);
    EXPECT_EQ(FirstLine(TraceFromNamedFunction()), "(anonymous namespace)::TraceFromNamedFunction");
    // nullopt clears the override so later tests read the real version again.
    Platform::detail::SetOsVersionForTest(std::nullopt);
}

TEST(StackTraceTest, WithoutTraceEntryEverythingIsSkipped)
{
    // With true, frames are dropped up to a trace entry; this stack has none, so everything is
    // dropped and the text is empty.
    EXPECT_EQ(Platform::FormatCurrentStack(true), "");
    EXPECT_NE(Platform::FormatCurrentStack(false).find("StackTraceTest_WithoutTraceEntryEverythingIsSkipped_Test"),
              std::string::npos);
}

// Run in a child: the symbol-file answer is settled once per process.
[[noreturn]] void TraceWithoutSymbolFile()
{
    ::setenv("VX_PDB_EXISTS", "0", 1);
    const std::string trace = TraceFromNamedFunction();
    // Each line must be "0x", 16 lowercase hex digits, a tab and a non-empty name.
    const std::regex line("0x[0-9a-f]{16}\t[^\n]+");
    std::istringstream in(trace);
    std::string l;
    // An empty trace counts as a failure, not as a vacuous match.
    bool allMatch = !trace.empty();
    while (std::getline(in, l))
        allMatch = allMatch && std::regex_match(l, line);
    // Without a symbol file the walker's own frame is expected above the caller's frame, unlike
    // the named trace, which has no StackWalker lines.
    const bool ownFramesFirst = trace.find("Platform::StackWalker::WalkStack") < trace.find("TraceFromNamedFunction");
    // Exit code 3 means every check held; EXPECT_EXIT accepts only 3.
    std::_Exit(allMatch && ownFramesFirst ? 3 : 4);
}

[[noreturn]] void TraceWithoutSymbolLibrary()
{
    ::setenv("VX_EMU_DISABLE", "dbghelp.dll", 1);
    std::_Exit(TraceFromNamedFunction().empty() && Platform::CaptureStackAddresses(nullptr).empty() ? 3 : 4);
}

TEST(StackTraceDeathTest, WithoutSymbolFileEveryFrameHasAddress)
{
    // The threadsafe style runs the test again in a freshly started process, so the environment
    // variable is read before any trace is taken.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TraceWithoutSymbolFile(), ::testing::ExitedWithCode(3), "");
}

TEST(StackTraceDeathTest, WithoutSymbolLibraryTraceIsEmpty)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TraceWithoutSymbolLibrary(), ::testing::ExitedWithCode(3), "");
}

TEST(StackWalkerExTest, FailuresBecomeTheText)
{
    // GetText catches what the formatter throws: a std::exception gives its what() text, and
    // anything else gives the generic text.
    const Platform::StackWalkerEx failing([](std::ostream&, const Platform::StackFrameInfo&) {
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(failing.GetText(false), "StackWalkerEx Exception: boom");
    const Platform::StackWalkerEx odd([](std::ostream&, const Platform::StackFrameInfo&) { throw 42; });
    EXPECT_EQ(odd.GetText(false), "StackWalkerEx: Unexpected exception occured");
}

TEST(StackWalkerExTest, Formatters)
{
    Platform::StackFrameInfo info;
    info.m_address = 0x401234;
    std::ostringstream a, b, c;
    Platform::StackWalkerEx::AddressAndName(a, info);
    // The address is zero-padded to 16 hex digits; an empty name prints as "<undefined>".
    EXPECT_EQ(a.str(), "0x0000000000401234\t<undefined>");
    Platform::StackWalkerEx::NameOnly(b, info);
    EXPECT_EQ(b.str(), "<undefined>");
    info.m_name = "f";
    Platform::StackWalkerEx::NameOnly(c, info);
    EXPECT_EQ(c.str(), "f");
}

TEST(StackTraceTest, ResolveFrameOfUnknownAddressIsEmpty)
{
    // Address 0 resolves to nothing: the result has a zero address and an empty name.
    const Platform::StackFrameInfo info = Platform::ResolveFrame(0);
    EXPECT_EQ(info.m_address, 0u);
    EXPECT_TRUE(info.m_name.empty());
}

}  // namespace
