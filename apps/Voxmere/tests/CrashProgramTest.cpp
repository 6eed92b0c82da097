#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Controller.h"
#include "CrashEvidence.h"
#include "ProgramSandbox.h"
#include "Platform/Base/Abort.h"

// The crash handler of the engine: crashes on purpose, then the report and the minidump it left.
namespace {

using VoxmereTest::Evidence;
using VoxmereTest::ProgramSandbox;
using VoxmereTest::ReadEvidence;
using VoxmereTest::ReadFile;
using VoxmereTest::Reports;

// The runtime shims are found by name in the program, as the system's loaders look for them.
TEST(ProgramExportsTest, TheRuntimeShimsAreInTheDynamicSymbolTable)
{
    ProgramSandbox program;
    const std::filesystem::path out = program.Dir() / "symbols.txt";
    const std::string command = "nm -D --defined-only '" + (program.Dir() / "Voxmere").string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string symbols = ReadFile(out);
    for (const char* name :
         {"_RoInitialize_4", "_RoRegisterActivationFactories_16", "_RoRevokeActivationFactories_4", "_RoUninitialize_0"})
        EXPECT_NE(symbols.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
}

// The engine's own handler (mode "Internal") and the configuration's crash test.
struct EngineCrashCase {
    const char* m_name;
    const char* m_json;   // the "DoCrashJSON" value
    const char* m_brief;  // the report's brief text
    const char* m_text;   // a piece of the report
};

void PrintTo(const EngineCrashCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class EngineCrashTest : public ::testing::TestWithParam<EngineCrashCase> {};

// The handler's dead-man timer ends the engine at the latest 60 s after the crash, with a code other
// than the fatal end's; the start before the crash takes its own time on a loaded machine.
constexpr int kEngineCrashWaitMs = 90000;

TEST_P(EngineCrashTest, TheConfiguredCrashLeavesReportAndDump)
{
    const EngineCrashCase& c = GetParam();
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's own signal handling needs stack of the faulting thread.
    if (std::string(c.m_name) == "StackOverflow")
        GTEST_SKIP() << "ThreadSanitizer cannot hand an exhausted stack's fault to the crash handler";
#endif
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    program.WriteFile("config.ini", std::string("VX_DelayExit=0\nDoCrashJSON=") + c.m_json + "\n");
    VoxmereControlTest::Controller controller;
    auto engine = program.Start({"VMware", std::to_string(::getpid()), controller.m_peer.Address()});
    const std::optional<int> code = engine->Wait(kEngineCrashWaitMs);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, Platform::kFatalEndExitCode) << engine->Stderr();
    EXPECT_NE(program.Logs().find("DoCrashJSON setup. Going to crash in time"), std::string::npos);
    const Evidence evidence = ReadEvidence(program.Dir());
    EXPECT_NE(evidence.m_report.find(std::string("[cr-section-text-brief]\r\n") + c.m_brief + "\r\n"), std::string::npos)
        << evidence.m_report;
    EXPECT_NE(evidence.m_report.find(c.m_text), std::string::npos) << evidence.m_report;
    EXPECT_NE(evidence.m_report.find("[cr-section-attach-log]\r\n"), std::string::npos);
    EXPECT_NE(evidence.m_report.find("[cr-section-attach-dump]\r\n"), std::string::npos);
    EXPECT_EQ(evidence.m_dumpStart, "MDMP");
}

INSTANTIATE_TEST_SUITE_P(
    Configured, EngineCrashTest,
    ::testing::Values(
        EngineCrashCase{"AccessViolation", "{\"time_ms\": 300, \"crash_type\": \"AV\"}", "Unhandled system exception",
                        "EXCEPTION_ACCESS_VIOLATION"},
        EngineCrashCase{"StackOverflow", "{\"time_ms\": 300, \"crash_type\": \"StackOverflow\"}",
                        "Unhandled system exception", "EXCEPTION_STACK_OVERFLOW"},
        EngineCrashCase{"InsideQt", "{\"time_ms\": 300, \"crash_type\": \"InsideQt\"}", "Unhandled system exception",
                        "EXCEPTION_ACCESS_VIOLATION"},
        EngineCrashCase{"ExceptionEscapingARawThread",
                        "{\"time_ms\": 300, \"crash_type\": \"std\", \"thread_name\": \"+r\"}",
                        "Unhandled system exception", "Crasher"}),
    [](const ::testing::TestParamInfo<EngineCrashCase>& info) { return std::string(info.param.m_name); });

// A developer reads a user's dump with the program beside it: the debugger, which indexes the
// program's debug information first, shows the crashing thread's stack with the functions' names.
TEST(CrashDumpReadingTest, TheDebuggerWithTheProgramNamesTheCrashingThreadsFunctions)
{
    if (!std::filesystem::exists("/usr/bin/lldb"))
        GTEST_SKIP() << "lldb is not installed";
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    program.WriteFile("config.ini", "VX_DelayExit=0\nDoCrashJSON={\"time_ms\": 300, \"crash_type\": \"AV\"}\n");
    VoxmereControlTest::Controller controller;
    auto engine = program.Start({"VMware", std::to_string(::getpid()), controller.m_peer.Address()});
    const std::optional<int> code = engine->Wait(kEngineCrashWaitMs);
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(*code, Platform::kFatalEndExitCode) << engine->Stderr();
    const std::vector<std::filesystem::path> reports = Reports(program.Dir());
    ASSERT_EQ(reports.size(), 1u);
    std::filesystem::path dump = reports[0];
    dump.replace_extension(".dmp");

    const std::filesystem::path out = program.Dir() / "backtrace.txt";
    const std::string command = "/usr/bin/lldb --batch --no-lldbinit -c '" + dump.string() + "' -o bt '" +
                                (program.Dir() / "Voxmere").string() + "' > '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("stop reason = signal SIGSEGV"), std::string::npos) << text;
    EXPECT_NE(text.find("frame #0: 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Voxmere`CrashReporterTestUtils::(anonymous namespace)::WriteToZero()"), std::string::npos) << text;
    EXPECT_NE(text.find("Voxmere`CrashReporterTestUtils::Crasher::DoCrash("), std::string::npos) << text;
}

}  // namespace
