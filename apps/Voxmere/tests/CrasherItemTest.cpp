#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "CrashEvidence.h"
#include "Platform/Base/Abort.h"
#include "ProgramSandbox.h"

// The crash test tool's item: crashes of each kind on the chosen thread, then the report and the
// minidump the crash handler left. No engine port is used: these run beside the other tests.
namespace {

using VoxmereTest::Evidence;
using VoxmereTest::ProgramSandbox;
using VoxmereTest::ReadEvidence;
using VoxmereTest::ReadFile;
using VoxmereTest::Reports;

constexpr int kCrashWaitMs = 90000;

TEST(CrasherItemTest, WithoutParametersPrintsUsageAndHelp)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    auto child = program.Start({"/entry", "CrasherEntry"});
    ASSERT_EQ(child->Wait(60000), 255);
    const std::string out = child->Stdout();
    EXPECT_EQ(out.rfind("Extra args: crash_type [thread_name]\n\nthreads:\n", 0), 0u) << out;
    EXPECT_NE(out.find("  '+r' -- for start new raw thread (QThread)\n  'iCore'\n\ncrash types:\n  Assert\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  DoubleOutOfMem\n"), std::string::npos);
    // The default mode starts the dump tool, which is not there.
    EXPECT_NE(program.Logs().find("ProcDump run was failed: Can't find procdump"), std::string::npos);
    EXPECT_TRUE(Reports(program.Dir()).empty());
}

struct CrashCase {
    const char* m_name;
    std::vector<std::string> m_params;
    const char* m_text;  // a piece of the report
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class CrasherCrashTest : public ::testing::TestWithParam<CrashCase> {};

// The tool's other threads.
TEST_P(CrasherCrashTest, LeavesReportAndDump)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    std::vector<std::string> args{"/entry", "CrasherEntry"};
    args.insert(args.end(), GetParam().m_params.begin(), GetParam().m_params.end());
    auto child = program.Start(args);
    const std::optional<int> code = child->Wait(60000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, Platform::kFatalEndExitCode) << child->Stderr();
    const Evidence evidence = ReadEvidence(program.Dir());
    EXPECT_EQ(evidence.m_report.rfind("\xEF\xBB\xBF[cr-section-date-time]\r\n", 0), 0u);
    EXPECT_NE(evidence.m_report.find(GetParam().m_text), std::string::npos) << evidence.m_report;
    EXPECT_NE(evidence.m_report.find("[cr-section-attach-dump]\r\n"), std::string::npos);
    EXPECT_EQ(evidence.m_dumpStart, "MDMP");
}

INSTANTIATE_TEST_SUITE_P(
    Items, CrasherCrashTest,
    ::testing::Values(
        CrashCase{"StdOnProtectedThread", {"std", "+p"}, "Crasher"},
        CrashCase{"UdtOnUnprotectedThread", {"UDT", "+u"}, "UserDefinedType"},
        CrashCase{"AvOnRawThread", {"AV", "+r"}, "EXCEPTION_ACCESS_VIOLATION"},
        CrashCase{"UnknownThread", {"Assert", "nosuch"}, "i != m_threads.end()"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.m_name); });

TEST(CrasherItemTest, TypeNamesAreCaseSensitive)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    auto child = program.Start({"/entry", "CrasherEntry", "av"});
    ASSERT_TRUE(child->Wait(60000).has_value());
    EXPECT_NE((child->Stdout() + child->Stderr()).find("does not have value of av"), std::string::npos)
        << child->Stderr();
}


// "Русский Winter is coming..." in UTF-8.
#define VX_CRASH_MESSAGE "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 Winter is coming..."

struct KindCase {
    const char* m_kind;
    const char* m_text;   // a piece of the report
    const char* m_top;    // where the debugger finds the crashing thread (its frame #0): the fault, or
                          // the dump's writer for an end without a fault
    bool m_fault;         // the dump carries the fault's signal
    bool m_outOfMemory;   // run under a limit of the address space, so that allocations fail
};

struct ThreadCase {
    const char* m_name;
    const char* m_param;  // the item's thread parameter
    const char* m_thread;  // the start of the report's thread section
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.m_kind;
}

void PrintTo(const ThreadCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class CrashKindTest : public ::testing::TestWithParam<std::tuple<KindCase, ThreadCase>> {};

// Each kind on the main thread and on the tool's message thread: the fatal end's exit code, a
// report naming the crash and its thread, and a dump that the debugger opens with the program.
TEST_P(CrashKindTest, EndsWithReportAndADumpTheDebuggerReads)
{
    const KindCase& kind = std::get<0>(GetParam());
    const ThreadCase& thread = std::get<1>(GetParam());
    std::vector<std::string> wrapper;
    if (kind.m_outOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizer's allocator ends a process out of memory itself";
#endif
        if (!std::filesystem::exists("/usr/bin/prlimit"))
            GTEST_SKIP() << "prlimit is not installed";
        // With overcommit only the address space runs out; the kernel's killer would end the
        // process without a word.
        wrapper = {"/usr/bin/prlimit", "--as=1073741824"};
    }
#if defined(__SANITIZE_THREAD__)
    if (std::string(kind.m_kind) == "StackOverflow")
        GTEST_SKIP() << "ThreadSanitizer cannot hand an exhausted stack's fault to the crash handler";
#endif
    const bool debugger = std::filesystem::exists("/usr/bin/lldb");
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    std::vector<std::string> args{"/entry", "CrasherEntry", kind.m_kind};
    if (*thread.m_param != 0)
        args.push_back(thread.m_param);
    auto child = program.Start(args, wrapper);
    const std::optional<int> code = child->Wait(kCrashWaitMs);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, Platform::kFatalEndExitCode) << child->Stderr();
    const Evidence evidence = ReadEvidence(program.Dir());
    EXPECT_NE(evidence.m_report.find(kind.m_text), std::string::npos) << evidence.m_report;
    EXPECT_NE(evidence.m_report.find(std::string("[cr-section-thread]\r\n") + thread.m_thread), std::string::npos)
        << evidence.m_report.substr(0, 2000);
    EXPECT_NE(evidence.m_report.find("[cr-section-attach-dump]\r\n" + evidence.m_dump.string() + "\r\n"), std::string::npos);
    ASSERT_EQ(evidence.m_dumpStart, "MDMP");
    if (!debugger)
        GTEST_SKIP() << "lldb is not installed: the dump was not opened";

    const std::filesystem::path out = program.Dir() / "backtrace.txt";
    const std::string command = "/usr/bin/lldb --batch --no-lldbinit -c '" + evidence.m_dump.string() + "' -o bt '" +
                                (program.Dir() / "Voxmere").string() + "' > '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("' (x86_64) was loaded."), std::string::npos) << text;
    EXPECT_NE(text.find("* thread #1"), std::string::npos) << text;
    EXPECT_EQ(text.find("stop reason = signal SIGSEGV") != std::string::npos, kind.m_fault) << text;
    const std::size_t top = text.find("* frame #0: 0x");
    ASSERT_NE(top, std::string::npos) << text;
    const std::string topLine = text.substr(top, text.find('\n', top) - top);
    EXPECT_NE(topLine.find(kind.m_top), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashKindTest,
    ::testing::Combine(
        ::testing::Values(
            KindCase{"Assert", "[cr-section-text-brief]\r\n" VX_CRASH_MESSAGE "\r\n",
                     "Voxmere`CrashReporter::MiniDump::Write(", false, false},
            KindCase{"AV", "EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x",
                     "Voxmere`CrashReporterTestUtils::(anonymous namespace)::WriteToZero()", true, false},
            KindCase{"std", "Exception type 'Utils::ExceptionMsg' info '" VX_CRASH_MESSAGE "'",
                     "Voxmere`CrashReporter::MiniDump::Write(", false, false},
            KindCase{"ESS", "Exception type 'CrashReporterTestUtils::Crasher::CustomException'",
                     "Voxmere`CrashReporter::MiniDump::Write(", false, false},
            KindCase{"UDT", "Exception type 'CrashReporterTestUtils::Crasher::UserDefinedType' info [no info]",
                     "Voxmere`CrashReporter::MiniDump::Write(", false, false},
            KindCase{"InsideQt", "EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x",
                     "libQt5Core.so.5`", true, false},
            KindCase{"StackOverflow", "EXCEPTION_STACK_OVERFLOW (0xc00000fd) at 0x", "Voxmere`", true, false},
            KindCase{"LogAlive", "is dead\r\n<<<\r\nESS::Assertion",
                     "Voxmere`CrashReporter::MiniDump::Write(", false, false},
            KindCase{"OutOfMem", "std::bad_alloc", "Voxmere`CrashReporter::MiniDump::Write(", false, true},
            KindCase{"DoubleOutOfMem", "std::bad_alloc", "Voxmere`CrashReporter::MiniDump::Write(", false, true}),
        ::testing::Values(ThreadCase{"MainThread", "", "main ("},
                          ThreadCase{"MessageThread", "iCore", "iCoreCrasherThread/"})),
    [](const ::testing::TestParamInfo<std::tuple<KindCase, ThreadCase>>& info) {
        return std::string(std::get<0>(info.param).m_kind) + "On" + std::get<1>(info.param).m_name;
    });

}  // namespace
