#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "CrashReporter/MiniDump/MiniDumpFormat.h"
#include "MiniDumpReader.h"
#include "Platform/Base/Abort.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using namespace CrashReporterTest;
namespace MD = CrashReporter::MiniDump;

// The section keys of a report, in their order.
std::vector<std::string> SectionKeys(const std::string& report)
{
    std::vector<std::string> keys;
    const std::regex header("\\[cr-section-([a-z-]+)\\]\r\n");
    for (std::sregex_iterator i(report.begin(), report.end(), header), end; i != end; ++i)
        keys.push_back((*i)[1]);
    return keys;
}

// The value of a section (its lines between the header and the empty line).
std::string SectionValue(const std::string& report, const std::string& key)
{
    const std::string header = "[cr-section-" + key + "]\r\n";
    const std::size_t at = report.find(header);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + header.size();
    const std::size_t end = report.find("\r\n\r\n", start);
    return report.substr(start, (end == std::string::npos ? report.size() : end) - start);
}

struct CrashCase {
    const char* m_name;
    const char* m_mode;
    const char* m_kind;
    const char* m_where;
    const char* m_full;
    int m_signal;  // the dump's exception code; 0: no exception stream
    const char* m_brief;  // null: the assertion's own text
    const char* m_text;   // a piece of the report's "text"
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class CrashHandlerTest : public ::testing::TestWithParam<CrashCase> {
protected:
    ChildResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {})
    {
        std::map<std::string, std::string> env = ChildEnvironment();
        for (const auto& [name, value] : extra)
            env[name] = value;
        return RunChild(VX_CRASH_CHILD, args, env, m_dir.Path() / "stderr.txt");
    }

    std::filesystem::path Reports() const { return m_dir.Path() / "reports" / "1.2.3.4"; }

    SysTest::TempDir m_dir;
};

TEST_P(CrashHandlerTest, LeavesReportAndDump)
{
    const CrashCase& c = GetParam();
    const ChildResult result = Run({Reports().string(), c.m_mode, c.m_full, c.m_kind, c.m_where});
    EXPECT_TRUE(result.ExitedWith(Platform::kFatalEndExitCode)) << result.m_status << "\n" << result.m_stderr;

    const std::vector<std::filesystem::path> reports = FilesWith(Reports(), ".crash");
    ASSERT_EQ(reports.size(), 1u) << result.m_stderr;
    const std::string name = reports[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("crash-[0-9]{6}-[0-9]{6}\\.crash"))) << name;
    const std::string report = ReadFile(reports[0]);
    ASSERT_EQ(report.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(report.find("\n"), report.find("\r\n") + 1);
    EXPECT_EQ(std::regex_search(report, std::regex("[^\r]\n")), false);

    std::vector<std::string> keys = SectionKeys(report);
    const std::vector<std::string> expected{"date-time", "build-info", "version", "os-version", "thread", "text-brief",
                                            "text", "user", "attach-log", "attach-dump"};
    keys.erase(std::remove(keys.begin(), keys.end(), "jenkins"), keys.end());
    EXPECT_EQ(keys, expected);
    if (c.m_brief != nullptr) {
        EXPECT_EQ(SectionValue(report, "text-brief"), c.m_brief);
    }
    EXPECT_NE(SectionValue(report, "text").find(c.m_text), std::string::npos) << SectionValue(report, "text");
    EXPECT_EQ(SectionValue(report, "attach-log"), "/var/log/child.log");
    const std::filesystem::path dump = reports[0].parent_path() / (reports[0].stem().string() + ".dmp");
    EXPECT_EQ(SectionValue(report, "attach-dump"), dump.string());

    const MiniDumpReader reader(dump.string());
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(reader.Header().m_version & 0xFFFF, MD::kVersion);
    EXPECT_EQ(reader.Header().m_flags, std::string(c.m_full) == "1" ? 7u : 0u);
    EXPECT_TRUE(reader.Has(MD::kSystemInfoStream));
    EXPECT_TRUE(reader.Has(MD::kModuleListStream));
    EXPECT_TRUE(reader.Has(MD::kLinuxMaps));
    EXPECT_EQ(reader.Has(MD::kMemory64ListStream), std::string(c.m_full) == "1");
    EXPECT_EQ(reader.Has(MD::kMemoryListStream), std::string(c.m_full) != "1");
    const std::vector<MD::Thread> threads = reader.Threads();
    ASSERT_FALSE(threads.empty());
    ASSERT_EQ(reader.Has(MD::kExceptionStream), c.m_signal != 0);
    if (c.m_signal != 0) {
        const auto exception = reader.StreamRecord<MD::ExceptionStream>(MD::kExceptionStream);
        EXPECT_EQ(exception.m_exceptionRecord.m_exceptionCode, static_cast<std::uint32_t>(c.m_signal));
        // The faulting thread comes first, with its registers.
        EXPECT_EQ(exception.m_threadId, threads[0].m_threadId);
        const auto context = reader.Record<MD::ContextAmd64>(threads[0].m_threadContext.m_rva);
        EXPECT_NE(context.m_rip, 0u);
        EXPECT_NE(context.m_rsp, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashHandlerTest,
    ::testing::Values(
        CrashCase{"AVMain", "Internal", "AV", "main", "0", SIGSEGV, "Unhandled system exception",
                  "EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x"},
        CrashCase{"AVThread", "Internal", "AV", "thread", "0", SIGSEGV, "Unhandled system exception", "; write 0x00000000"},
        CrashCase{"AVRawThread", "Internal", "AV", "raw", "0", SIGSEGV, "Unhandled system exception",
                  "EXCEPTION_ACCESS_VIOLATION"},
        // The dump tool is not beside the program: the filter watches in its place.
        CrashCase{"AVMainWithoutTheDumpTool", "Procdump", "AV", "main", "0", SIGSEGV, "Unhandled system exception",
                  "EXCEPTION_ACCESS_VIOLATION"},
        CrashCase{"StackOverflowThread", "Internal", "StackOverflow", "thread", "0", SIGSEGV,
                  "Unhandled system exception", "EXCEPTION_STACK_OVERFLOW"},
        CrashCase{"StackOverflowMain", "Internal", "StackOverflow", "main", "0", SIGSEGV, "Unhandled system exception",
                  "EXCEPTION_STACK_OVERFLOW"},
        CrashCase{"IntDivide", "Internal", "IntDivide", "main", "0", SIGFPE, "Unhandled system exception",
                  "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        CrashCase{"RaisedSegv", "Internal", "RaiseSegv", "main", "0", SIGSEGV, "Unhandled system exception",
                  "EXCEPTION_ACCESS_VIOLATION"},
        CrashCase{"UncaughtInRawThread", "Internal", "std", "raw", "0", SIGABRT, "Unhandled system exception",
                  "escaped"},
        CrashCase{"EscapedFromGuardedThreadModeOff", "Off", "std", "thread", "0", 0, nullptr, "escaped"},
        CrashCase{"AssertModeOff", "Off", "Assert", "main", "0", 0, nullptr, "Winter is coming..."},
        CrashCase{"AssertFullDump", "Internal", "Assert", "main", "1", 0, nullptr, "Winter is coming..."}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.m_name); });

TEST_F(CrashHandlerTest, NoFilterInModeOffLeavesTheFaultToTheSystem)
{
    const ChildResult result = Run({Reports().string(), "Off", "0", "AV", "main"});
    EXPECT_TRUE(result.KilledBy(SIGSEGV)) << result.m_status;
    EXPECT_TRUE(FilesWith(Reports(), ".crash").empty());
}

// A debugger (here a tracer) sees the fault itself: the handler installs no filter.
TEST_F(CrashHandlerTest, TracedProcessGetsNoFilter)
{
    if (!std::filesystem::exists("/usr/bin/strace"))
        GTEST_SKIP() << "strace is not installed";
    const ChildResult result = RunChild("/usr/bin/strace", {"-f", "-o", "/dev/null", VX_CRASH_CHILD, Reports().string(),
                                                            "Internal", "0", "AV", "main"},
                                        ChildEnvironment(), m_dir.Path() / "stderr.txt");
    EXPECT_FALSE(result.ExitedWith(Platform::kFatalEndExitCode)) << result.m_status << "\n" << result.m_stderr;
    EXPECT_EQ(result.m_stderr.find("Unhandled system exception"), std::string::npos) << result.m_stderr;
    EXPECT_TRUE(FilesWith(Reports(), ".crash").empty());
}

// Memory runs out under a limit while the blocks stay taken: the handler still ends the process
// and leaves its report. The sanitizers' allocator ends such a process itself, so only builds
// without them run it.
TEST_F(CrashHandlerTest, OutOfMemoryUnderALimitLeavesTheReport)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process itself";
#else
    if (!std::filesystem::exists("/usr/bin/prlimit"))
        GTEST_SKIP() << "prlimit is not installed";
    const ChildResult result = RunChild("/usr/bin/prlimit", {"--as=1073741824", VX_CRASH_CHILD, Reports().string(),
                                                             "Internal", "0", "OutOfMem", "main"},
                                        ChildEnvironment(), m_dir.Path() / "stderr.txt");
    EXPECT_TRUE(result.ExitedWith(Platform::kFatalEndExitCode)) << result.m_status << "\n" << result.m_stderr;
    const std::vector<std::filesystem::path> reports = FilesWith(Reports(), ".crash");
    ASSERT_EQ(reports.size(), 1u) << result.m_stderr;
    const std::string report = ReadFile(reports[0]);
    EXPECT_NE(SectionValue(report, "text").find("bad_alloc"), std::string::npos) << report;
#endif
}

TEST_F(CrashHandlerTest, ReportOfTheSameSecondGetsASuffixAndReplacesTheDumpOfItsStem)
{
    // Reports of the next seconds exist already: the child's name is the first free one.
    std::filesystem::create_directories(Reports());
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> stems;
    for (std::time_t t = now; t < now + 60; ++t) {
        std::tm local{};
        ::localtime_r(&t, &local);
        char stem[32];
        std::strftime(stem, sizeof(stem), "crash-%y%m%d-%H%M%S", &local);
        std::ofstream(Reports() / (std::string(stem) + ".crash")) << "";
        std::ofstream(Reports() / (std::string(stem) + "-1.dmp")) << "old";
        stems.push_back(stem);
    }
    const ChildResult result = Run({Reports().string(), "Off", "0", "Assert", "main"});
    ASSERT_TRUE(result.ExitedWith(Platform::kFatalEndExitCode)) << result.m_stderr;
    std::vector<std::filesystem::path> written;
    for (const std::filesystem::path& path : FilesWith(Reports(), ".crash")) {
        if (std::filesystem::file_size(path) != 0)
            written.push_back(path);
    }
    ASSERT_EQ(written.size(), 1u);
    const std::string name = written[0].filename().string();
    EXPECT_EQ(name.substr(name.size() - 8), "-1.crash");
    const std::filesystem::path dump = Reports() / (written[0].stem().string() + ".dmp");
    EXPECT_TRUE(MiniDumpReader(dump.string()).Valid());
}

TEST_F(CrashHandlerTest, WithoutTheDumpLibraryTheReportEndsWithItsAttachmentsButNoDump)
{
    const ChildResult result = Run({Reports().string(), "Internal", "0", "AV", "thread"}, {{"VX_EMU_DISABLE", "dbghelp.dll"}});
    EXPECT_TRUE(result.ExitedWith(Platform::kFatalEndExitCode)) << result.m_stderr;
    const std::vector<std::filesystem::path> reports = FilesWith(Reports(), ".crash");
    ASSERT_EQ(reports.size(), 1u);
    const std::vector<std::string> keys = SectionKeys(ReadFile(reports[0]));
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), "attach-log");
    EXPECT_TRUE(FilesWith(Reports(), ".dmp").empty());
}

TEST_F(CrashHandlerTest, UncreatableReportFolderHalts)
{
    std::ofstream(m_dir.Path() / "file") << "x";
    const std::filesystem::path folder = m_dir.Path() / "file" / "reports";
    const ChildResult result = Run({folder.string(), "Internal", "0", "Assert", "main"});
    EXPECT_TRUE(result.ExitedWith(Platform::kFatalEndExitCode));
    EXPECT_NE(result.m_stderr.find("CrashReporter halt\nAssertion"), std::string::npos) << result.m_stderr;
}

// Independent readers of the format: the debugger opens the dump and the object-file tools read
// every stream.
TEST_F(CrashHandlerTest, IndependentReadersOpenTheDump)
{
    const ChildResult result = Run({Reports().string(), "Internal", "0", "AV", "thread"});
    ASSERT_TRUE(result.ExitedWith(Platform::kFatalEndExitCode)) << result.m_stderr;
    const std::vector<std::filesystem::path> dumps = FilesWith(Reports(), ".dmp");
    ASSERT_EQ(dumps.size(), 1u);
    const std::filesystem::path out = m_dir.Path() / "reader.txt";

    if (std::filesystem::exists("/usr/bin/lldb")) {
        RunChild("/bin/sh",
                                          {"-c", "/usr/bin/lldb --batch --no-lldbinit -c '" + dumps[0].string() +
                                                     "' -o 'thread list' -o 'register read' -o 'image list' > '" +
                                                     out.string() + "' 2>&1"},
                                          {}, m_dir.Path() / "sh-err.txt");
        const std::string text = ReadFile(out);
        EXPECT_NE(text.find("stop reason = signal SIGSEGV"), std::string::npos) << text;
        EXPECT_NE(text.find("rip = 0x"), std::string::npos) << text;
        EXPECT_NE(text.find("CrashReporterChild"), std::string::npos) << text;
    } else {
        GTEST_SKIP() << "lldb is not installed";
    }
    const ChildResult yaml = RunChild("/bin/sh", {"-c", "obj2yaml '" + dumps[0].string() + "' > '" + out.string() + "'"},
                                      {}, m_dir.Path() / "yaml-err.txt");
    EXPECT_TRUE(yaml.ExitedWith(0)) << yaml.m_stderr;
    const std::string text = ReadFile(out);
    for (const char* stream : {"SystemInfo", "ThreadList", "ModuleList", "MemoryList", "Exception", "LinuxMaps"})
        EXPECT_NE(text.find(std::string("Type:            ") + stream), std::string::npos) << stream;
}

}  // namespace
