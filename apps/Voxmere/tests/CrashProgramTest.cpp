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
#include "ProgramSandbox.h"
#include "Platform/Base/Abort.h"

// The crash test tool and the crash handler of the program: crashes on purpose, then the report
// and the minidump the handler left.
namespace {

using VoxmereTest::ProgramSandbox;

// Read in one piece: a stack overflow's report is megabytes.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::filesystem::path> Reports(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() == ".crash")
            found.push_back(entry.path());
    }
    return found;
}

// The report and the start of its minidump.
struct Evidence {
    std::string m_report;
    std::string m_dumpStart;
};

Evidence ReadEvidence(const std::filesystem::path& dir)
{
    const std::vector<std::filesystem::path> reports = Reports(dir);
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() != 1)
        return {};
    std::filesystem::path dump = reports[0];
    dump.replace_extension(".dmp");
    return {ReadFile(reports[0]), ReadFile(dump).substr(0, 4)};
}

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
        CrashCase{"AssertHere", {"Assert"}, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 Winter is coming..."},
        CrashCase{"StdOnProtectedThread", {"std", "+p"}, "Crasher"},
        CrashCase{"EssOnMessageThread", {"ESS", "iCore"}, "[cr-section-thread]\r\niCoreCrasherThread"},
        CrashCase{"UdtOnUnprotectedThread", {"UDT", "+u"}, "UserDefinedType"},
        CrashCase{"LogAlive", {"LogAlive"}, "is dead"},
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
