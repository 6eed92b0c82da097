#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramSandbox.h"
#include "Platform/Base/Abort.h"

namespace {

constexpr int kWaitMs = 60000;

using VoxmereTest::ProgramSandbox;

struct RunResult {
    int m_exitCode = -1000;
    std::string m_out;
    std::string m_err;
};

RunResult RunProgram(const ProgramSandbox& sandbox, const std::vector<std::string>& args)
{
    const std::unique_ptr<VoxmereTest::Child> child = sandbox.Start(args);
    const std::optional<int> code = child->Wait(kWaitMs);
    EXPECT_TRUE(code.has_value()) << "the program did not end";
    return {code.value_or(-2000), child->Stdout(), child->Stderr()};
}

const std::string kEngineUsage = "entry arg: vdiMode ppid [host:port]\n";

// The printed item list: "\nRegistered items:\n" and a name after four blanks per line, in byte
// order, holding at least the items every build registers.
void ExpectItemList(const std::string& text)
{
    const std::string head = "\nRegistered items:\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    std::vector<std::string> names;
    std::size_t pos = head.size();
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << text;
        const std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(line.substr(0, 4), "    ") << text;
        names.push_back(line.substr(4));
        pos = end + 1;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << text;
    for (const char* name : {"LogDecr", "LogDecrPath", "NyLogBenchLoopV2", "NyLogBenchV2", "Voxmere", "app", "entry_help"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(ProgramTest, UnknownItemListsTheItems)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    const RunResult r = RunProgram(program, {"/entry", "Nope"});
    EXPECT_EQ(r.m_exitCode, 255);
    const std::string first = "AppEntry: can't found item Nope\n";
    ASSERT_EQ(r.m_out.substr(0, first.size()), first);
    ExpectItemList(r.m_out.substr(first.size()));
}

TEST(ProgramTest, EntryHonouredOnlyInDebugMode)
{
    ProgramSandbox program;
    RunResult r = RunProgram(program, {"/entry", "entry_help"});
    EXPECT_EQ(r.m_exitCode, 255) << "the default item got two parameters";
    EXPECT_EQ(r.m_out, kEngineUsage);

    program.WriteFile("debug.mode", "");
    r = RunProgram(program, {"/entry", "entry_help"});
    EXPECT_EQ(r.m_exitCode, 0);
    const std::string usage = "Use: application.exe /entry <item name> [item params]\n";
    ASSERT_EQ(r.m_out.substr(0, usage.size()), usage);
    ExpectItemList(r.m_out.substr(usage.size()));
}

TEST(ProgramTest, DebugModeFolderCountsAsTheMarker)
{
    ProgramSandbox program;
    ASSERT_TRUE(std::filesystem::create_directory(program.Dir() / "debug.mode"));
    EXPECT_EQ(RunProgram(program, {"/entry", "entry_help"}).m_exitCode, 0);
}

TEST(ProgramTest, ItemResultIsTheExitCode)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    RunResult r = RunProgram(program, {"/entry", "LogDecr"});
    EXPECT_EQ(r.m_exitCode, 255);
    EXPECT_EQ(r.m_out, "Please, pass encrypted log name as first arg!\n");
    r = RunProgram(program, {"/entry", "LogDecr", (program.Dir() / "none.log").string()});
    EXPECT_EQ(r.m_exitCode, 0);
}

struct ParamsCase {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // the whole standard output
};

void PrintTo(const ParamsCase& c, std::ostream* os)
{
    *os << c.label;
}

class EngineParametersTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(EngineParametersTest, WrongParametersOfTheDefaultItem)
{
    const ParamsCase& c = GetParam();
    ProgramSandbox program;
    const RunResult r = RunProgram(program, c.args);
    EXPECT_EQ(r.m_exitCode, c.exitCode);
    EXPECT_EQ(r.m_out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, EngineParametersTest,
    ::testing::Values(
        ParamsCase{"NoParameters", {}, 255, "entry arg: vdiMode ppid [host:port]\n"},
        ParamsCase{"TwoParameters", {"VMware", "1234"}, 255, "entry arg: vdiMode ppid [host:port]\n"},
        ParamsCase{"FourParameters", {"VMware", "1", "a:1", "x"}, 255, "entry arg: vdiMode ppid [host:port]\n"},
        ParamsCase{"LowerCaseMode", {"vmware", "1234", "127.0.0.1:50123"}, 255, "wrong arg: vdiMode\n"},
        // Addresses the network layer cannot take are refused like a wrong parameter count.
        ParamsCase{"PortAboveRange", {"VMware", "1234", "127.0.0.1:70000"}, 255, "entry arg: vdiMode ppid [host:port]\n"},
        ParamsCase{"NegativePort", {"VMware", "1234", "127.0.0.1:-1"}, 255, "entry arg: vdiMode ppid [host:port]\n"},
        ParamsCase{"EmptyHost", {"VMware", "1234", ":50123"}, 255, "entry arg: vdiMode ppid [host:port]\n"},
        ParamsCase{"EntryWithoutDebugMode", {"/entry", "Voxmere", "x"}, 255, "wrong arg: vdiMode\n"}),
    [](const ::testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.label); });

TEST(ProgramTest, BadConfigurationStopsTheStart)
{
    ProgramSandbox program;
    program.WriteFile("config.ini", "NoiseCancellation=yes\n");
    const RunResult r = RunProgram(program, {"VMware", "1234", "127.0.0.1:50123"});
    EXPECT_EQ(r.m_exitCode, Platform::kFatalEndExitCode);
    EXPECT_NE(r.m_err.find("Halt on unexpected exception"), std::string::npos) << r.m_err;
    EXPECT_NE(r.m_err.find("value 'yes'"), std::string::npos) << r.m_err;
}

TEST(ProgramTest, SectionInConfigurationStopsTheStart)
{
    ProgramSandbox program;
    program.WriteFile("config.ini", "// engine\n[Engine]\n");
    const RunResult r = RunProgram(program, {"VMware", "1234", "127.0.0.1:50123"});
    EXPECT_EQ(r.m_exitCode, Platform::kFatalEndExitCode);
    EXPECT_NE(r.m_err.find("Sections not allowed at 1; data: [Engine]"), std::string::npos) << r.m_err;
}

TEST(ProgramTest, StartUpRecords)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    const RunResult r = RunProgram(program, {"VMware", "1234", "host:port"});
    EXPECT_EQ(r.m_exitCode, Platform::kFatalEndExitCode);
    const std::string log = program.StartLogs();
    const std::size_t main = log.find(".Loading] | [Info] |main()");
    const std::size_t banner = log.find(" Started...");
    const std::size_t error = log.find(".ESS] | [Error] |Exception");
    EXPECT_NE(main, std::string::npos) << log;
    EXPECT_LT(main, banner) << log;
    EXPECT_LT(banner, error) << "the raised conversion error is logged on \"ESS\"\n" << log;
    EXPECT_NE(log.find("ARGS:"), std::string::npos) << log;
}

TEST(ProgramTest, MainCompletedEndsTheRun)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    EXPECT_EQ(RunProgram(program, {"/entry", "entry_help"}).m_exitCode, 0);
    const std::string log = program.StartLogs();
    EXPECT_LT(log.find(" Started..."), log.find("main() completed")) << log;
    EXPECT_NE(log.find("main() completed"), std::string::npos) << log;
}

}  // namespace
