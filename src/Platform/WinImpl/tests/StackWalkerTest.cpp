/*
 * Tests Platform::StackWalker directly: walking the current stack, stopping on long runs of equal
 * frames, resolving names, lines and modules, and the reports written to the debugger output.
 * DebugCapture installs the debug-output hook for its lifetime and keeps every text, so a test can
 * check what was reported and how often. WalkAtDepth recurses to a given depth and then walks,
 * storing the frames in g_walked so they survive the unwinding. Further tests pin the symbol
 * search path built from the environment, the behaviour without the symbol library,
 * StripParameters on many demangled forms, SymTypeText, and FindDebugInfo on ELF and non-ELF
 * files.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/WinImpl/DebugOutput.h"
#include "Platform/WinImpl/StackWalker/ElfDebugInfo.h"
#include "Platform/WinImpl/StackWalker/StackWalker.h"
#include "Platform/WinImpl/Win32/LastError.h"
#include "Platform/WinImpl/Win32/SystemInfo.h"
#include "Utils/TextEncodings.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Platform::FrameAddresses;
using Platform::StackFrameInfo;
using Platform::StackWalker;

// Collects what the walker writes to the debugger output.
class DebugCapture {
public:
    DebugCapture()
    {
        // The mutex orders the hook's appends against reads through Texts.
        Platform::detail::SetDebugOutputHookForTest([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_texts.push_back(text);
        });
    }
    // An empty function removes the hook, so nothing calls this object after it is destroyed.
    ~DebugCapture() { Platform::detail::SetDebugOutputHookForTest({}); }

    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // It returns a copy, so callers can iterate it without holding the lock.
        return m_texts;
    }
    // Counts texts that contain part anywhere; for example, two reports that contain "ERROR:
    // StackWalk64, " give 2.
    std::size_t Count(const std::string& part)
    {
        const auto texts = Texts();
        return static_cast<std::size_t>(
            std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

StackWalker MakeWalker(std::uint32_t options = StackWalker::kOptAll, const char* path = nullptr)
{
    return StackWalker(options, path, static_cast<std::uint32_t>(::getpid()), nullptr);
}

std::vector<FrameAddresses> g_walked;

__attribute__((noinline)) void WalkAtDepth(StackWalker& walker, int depth)
{
    if (depth > 0) {
        WalkAtDepth(walker, depth - 1);
        asm volatile("" ::: "memory");  // not a tail call: every level keeps its frame
        return;
    }
    // Only the deepest call walks, so the stack holds depth + 1 WalkAtDepth frames above the
    // caller.
    g_walked = walker.WalkStack(nullptr);
}

__attribute__((noinline)) int KnownFunction(int x)
{
    // The asm and noinline keep a body of its own at this address for GetFrameSymbols to resolve.
    asm volatile("");
    return x * 3 + 1;
}

// Frames that do not resolve are skipped; the result is true as soon as one resolved name contains
// part.
bool Names(StackWalker& walker, const std::vector<FrameAddresses>& frames, const std::string& part)
{
    for (const FrameAddresses& f : frames) {
        StackFrameInfo info;
        if (walker.GetFrameSymbols(f.m_pc, info) && info.m_name.find(part) != std::string::npos)
            return true;
    }
    return false;
}

TEST(StackWalkerTest, WalkReachesCallerAndEndsWithStackWalkReport)
{
    DebugCapture capture;
    StackWalker walker = MakeWalker();
    const std::vector<FrameAddresses> frames = walker.WalkStack(nullptr);
    ASSERT_GT(frames.size(), 3u);
    EXPECT_TRUE(Names(walker, frames, "StackWalkerTest_WalkReachesCallerAndEndsWithStackWalkReport_Test::TestBody"));
    // The frames chain: each frame's return address is the next frame's pc.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        EXPECT_EQ(frames[i].m_returnAddress, frames[i + 1].m_pc);
    // A walk that reaches its end still writes exactly one StackWalk64 report, and it carries
    // GetLastError 0.
    EXPECT_EQ(capture.Count("ERROR: StackWalk64, GetLastError: 0 (Address: "), 1u);
}

TEST(StackWalkerTest, EndlessRunOfEqualFramesStopsAfterLimit)
{
    DebugCapture capture;
    StackWalker walker = MakeWalker();
    WalkAtDepth(walker, 1100);
    // The recursive call site repeats: frames whose return address is their own address.
    std::size_t repeated = 0;
    for (const FrameAddresses& f : g_walked)
        repeated += f.m_pc == f.m_returnAddress ? 1 : 0;
    // Depth 1100 gives more equal frames than the limit; the walk keeps kRecursionLimit + 1 of
    // them and then stops.
    EXPECT_EQ(repeated, static_cast<std::size_t>(StackWalker::kRecursionLimit + 1));
    EXPECT_EQ(capture.Count("ERROR: StackWalk64-Endless-Callstack!, GetLastError: 0"), 1u);
    // The endless-stack report takes the place of the normal end report, and the walk never
    // reaches TestBody.
    EXPECT_EQ(capture.Count("ERROR: StackWalk64, "), 0u);
    EXPECT_FALSE(Names(walker, g_walked, "TestBody"));
}

TEST(StackWalkerTest, RunUpToTheLimitDoesNotEndTheWalk)
{
    DebugCapture capture;
    StackWalker walker = MakeWalker();
    // A run this long is not yet treated as endless, so the walk goes on to the test body.
    WalkAtDepth(walker, StackWalker::kRecursionLimit + 1);  // a run of exactly 1001 equal frames
    EXPECT_EQ(capture.Count("Endless-Callstack"), 0u);
    EXPECT_TRUE(Names(walker, g_walked, "TestBody"));
}

TEST(StackWalkerTest, ResolvesNameLineAndModule)
{
    EXPECT_EQ(KnownFunction(1), 4);
    StackWalker walker = MakeWalker();
    StackFrameInfo info;
    ASSERT_TRUE(walker.GetFrameSymbols(reinterpret_cast<std::uint64_t>(&KnownFunction), info));
    EXPECT_EQ(info.m_name, "(anonymous namespace)::KnownFunction");
    // The test expects the bare name to equal the name for a plain function; only the full name
    // keeps "(int)".
    EXPECT_EQ(info.m_bareName, info.m_name);
    EXPECT_EQ(info.m_fullName, "(anonymous namespace)::KnownFunction(int)");
    EXPECT_EQ(std::filesystem::path(info.m_fileName).filename(), "StackWalkerTest.cpp");
    EXPECT_GT(info.m_line, 0u);
    EXPECT_EQ(info.m_moduleName, "PlatformWinImplTests");
    EXPECT_EQ(info.m_imageName, Utils::UnicodeToUtf8(Platform::GetExePath()));
    EXPECT_EQ(info.m_symbolType, "DWARF");
    EXPECT_NE(info.m_moduleBase, 0u);
    // Address 0 fails to resolve.
    EXPECT_FALSE(walker.GetFrameSymbols(0, info));
}

TEST(StackWalkerTest, PreparationReportsInitAndModules)
{
    DebugCapture capture;
    StackWalker walker = MakeWalker();
    ASSERT_TRUE(walker.PrepareSymbols());
    const auto texts = capture.Texts();
    ASSERT_GE(texts.size(), 3u);
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    // The first report gives the search path, symOptions 528 and the user name of the effective
    // uid.
    EXPECT_EQ(texts[0], "SymInit: Symbol-SearchPath: '" + walker.SearchPath() + "', symOptions: 528, UserName: '" +
                            pw->pw_name + "'\n");
    EXPECT_EQ(texts[1].rfind("OS-Version: ", 0), 0u);
    const std::string exe = Utils::UnicodeToUtf8(Platform::GetExePath());
    EXPECT_EQ(texts[2].rfind(exe + ":PlatformWinImplTests (0x", 0), 0u) << texts[2];
    EXPECT_NE(texts[2].find("(result: 0), SymType: 'DWARF', PDB: '" + exe + "'\n"), std::string::npos) << texts[2];
    EXPECT_TRUE(walker.PrepareSymbols());
    // A second PrepareSymbols succeeds without writing anything new, so preparation happens once
    // per walker.
    EXPECT_EQ(capture.Texts().size(), texts.size());  // prepared once
}

TEST(StackWalkerTest, SearchPathFromEnvironment)
{
    // The scoped value is removed at once, so the variable is absent while the walker is prepared.
    SysTest::ScopedEnv a("_NT_SYMBOL_PATH", "");
    ::unsetenv("_NT_SYMBOL_PATH");
    SysTest::ScopedEnv b("_NT_ALTERNATE_SYMBOL_PATH", "");
    ::unsetenv("_NT_ALTERNATE_SYMBOL_PATH");
    SysTest::ScopedEnv c("SYSTEMDRIVE", "");
    ::unsetenv("SYSTEMDRIVE");
    SysTest::ScopedEnv root("SYSTEMROOT", "/sysroot");
    StackWalker walker = MakeWalker(0x30);
    ASSERT_TRUE(walker.PrepareSymbols());
    const std::string exe = Utils::UnicodeToUtf8(Platform::GetExePath());
    const std::string folder = exe.substr(0, exe.rfind('/'));
    // The expected path is "." first, then the current folder, the exe's folder, SYSTEMROOT,
    // SYSTEMROOT's system32, and a symbol-server entry on the default drive c:.
    EXPECT_EQ(walker.SearchPath(), ".;" + std::filesystem::current_path().string() + ";" + folder +
                                       ";/sysroot;/sysroot\\system32;SRV*c:\\websymbols*" +
                                       StackWalker::kSymbolServer + ";");

    SysTest::ScopedEnv drive("SYSTEMDRIVE", "d:");
    SysTest::ScopedEnv nt("_NT_SYMBOL_PATH", "/syms");
    StackWalker withPath = MakeWalker(0x20, "/given");
    ASSERT_TRUE(withPath.PrepareSymbols());
    // A given path comes before ".", _NT_SYMBOL_PATH comes before SYSTEMROOT, and the server entry
    // uses SYSTEMDRIVE d:.
    EXPECT_EQ(withPath.SearchPath().rfind("/given;.;", 0), 0u);
    EXPECT_NE(withPath.SearchPath().find(";/syms;/sysroot;"), std::string::npos);
    EXPECT_NE(withPath.SearchPath().find("SRV*d:\\websymbols*"), std::string::npos);

    StackWalker none = MakeWalker(0);
    ASSERT_TRUE(none.PrepareSymbols());
    // Options 0 leave the search path empty.
    EXPECT_EQ(none.SearchPath(), "");
}

TEST(StackWalkerTest, MissingSymbolLibraryGivesNoFramesAndReportsEachAttempt)
{
    DebugCapture capture;
    SysTest::ScopedEnv disable("VX_EMU_DISABLE", "Kernel32.dll,DbgHelp.dll");
    StackWalker walker = MakeWalker();
    Win32::SetLastError(0);
    EXPECT_TRUE(walker.WalkStack(nullptr).empty());
    // The failed walk leaves the DLL-init error as the last error instead of the 0 set before it.
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorDllInitFailed);
    StackFrameInfo info;
    EXPECT_FALSE(walker.GetFrameSymbols(reinterpret_cast<std::uint64_t>(&KnownFunction), info));
    // One report for the walk and one for GetFrameSymbols: each attempt reports again.
    EXPECT_EQ(capture.Count("ERROR: Error while initializing dbghelp.dll, GetLastError: 0 (Address: "), 2u);
}

struct StripCase {
    const char* full;
    const char* stripped;
};

// gtest prints this fixed text for a failing case in place of its fields.
void PrintTo(const StripCase&, std::ostream* os)
{
    *os << "symbol name";
}

class StripParametersTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripParametersTest, DropsTopLevelParameterList)
{
    EXPECT_EQ(StackWalker::StripParameters(GetParam().full), GetParam().stripped);
}

// The expected names drop leading return types, the parameter list, and any const or & after it.
// Template arguments, operator names and the "()" inside a lambda's scope are kept. Cases are
// named by index.
INSTANTIATE_TEST_SUITE_P(
    Names, StripParametersTest,
    ::testing::Values(StripCase{"Platform::GetStackTrace(std::string&)", "Platform::GetStackTrace"},
                      StripCase{"(anonymous namespace)::Foo_Test::TestBody()", "(anonymous namespace)::Foo_Test::TestBody"},
                      StripCase{"A::f(int) const", "A::f"}, StripCase{"A::operator()() const &", "A::operator()"},
                      StripCase{"f<std::vector<int> >(std::vector<int>)", "f<std::vector<int> >"},
                      StripCase{"main", "main"}, StripCase{"__restore_rt", "__restore_rt"},
                      StripCase{"operator<<(std::ostream&, A const&)", "operator<<"},
                      StripCase{"void ESS::DoThrow<ESS::Exception>(ESS::Exception)", "ESS::DoThrow<ESS::Exception>"},
                      StripCase{"unsigned long f<(anonymous namespace)::X>()", "f<(anonymous namespace)::X>"},
                      StripCase{"A::operator new(unsigned long)", "A::operator new"},
                      StripCase{"A::operator unsigned int() const", "A::operator unsigned int"},
                      StripCase{"f()::{lambda(int)#1}::operator()(int) const", "f()::{lambda(int)#1}::operator()"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(StackWalkerTest, SymbolTypeTexts)
{
    EXPECT_STREQ(StackWalker::SymTypeText(0), "-nosymbols-");
    EXPECT_STREQ(StackWalker::SymTypeText(3), "PDB");
    EXPECT_STREQ(StackWalker::SymTypeText(9), "DWARF");
    // Codes 0, 3 and 9 have texts; 10 has none and gives nullptr.
    EXPECT_EQ(StackWalker::SymTypeText(10), nullptr);
}

TEST(ElfDebugInfoTest, EmbeddedMissingAndForeignFiles)
{
    const std::string exe = Utils::UnicodeToUtf8(Platform::GetExePath());
    // The test binary carries its own debug info, so its own path comes back.
    EXPECT_EQ(Platform::FindDebugInfo(exe), exe);
    SysTest::TempDir dir;
    EXPECT_FALSE(Platform::FindDebugInfo(dir.Write("text", "not an ELF file").string()));
    // A file holding only the 4-byte ELF magic is too short to be accepted; the missing path and
    // the directory are rejected as well.
    EXPECT_FALSE(Platform::FindDebugInfo(dir.Write("short", "\x7F" "ELF").string()));
    EXPECT_FALSE(Platform::FindDebugInfo((dir.Path() / "missing").string()));
    EXPECT_FALSE(Platform::FindDebugInfo(dir.Path().string()));
}

}  // namespace
