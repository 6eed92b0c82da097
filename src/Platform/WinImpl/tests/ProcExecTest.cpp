/*
 * Checks building Windows-style command lines, starting and controlling a child process, and
 * taking a thread snapshot of the current process. ProcAppArgs rows compare the quoted command
 * line and the returned program. The ExecProcess tests start real programs from /bin and follow
 * the returned process object through Wait, Terminate and exit.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/WinImpl/ProcExec.h"
#include "Platform/WinImpl/ProcSnapshot.h"
#include "Platform/WinImpl/Win32/LastError.h"
#include "Platform/WinImpl/Win32/ProcAppArgs.h"

namespace {

struct QuoteCase {
    const wchar_t* m_program;
    std::vector<std::wstring> m_args;
    const wchar_t* m_commandLine;
};

class ProcAppArgsTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ProcAppArgsTest, CommandLineIsQuotedPieceByPiece)
{
    const Win32::ProcAppArgs a(GetParam().m_program, GetParam().m_args);
    EXPECT_EQ(GetParam().m_commandLine, a.CommandLine());
    // Program() returns the program exactly as passed, untrimmed, even though the command line
    // holds it trimmed.
    EXPECT_EQ(GetParam().m_program, a.Program());
}

// Each piece is trimmed of outer spaces and wrapped in double quotes, but a piece already wholly
// quoted is not quoted again, so "x y" stays "x y", while a lone quote becomes three quotes. With
// no arguments the program is still followed by one space.
INSTANTIATE_TEST_SUITE_P(
    Examples, ProcAppArgsTest,
    ::testing::Values(
        QuoteCase{L"C:\\Apps\\t.exe", {L"/entry", L"VMwareTestProcExe", L"true"},
                  L"\"C:\\Apps\\t.exe\" \"/entry\" \"VMwareTestProcExe\" \"true\""},
        QuoteCase{L"C:\\Apps\\t.exe", {}, L"\"C:\\Apps\\t.exe\" "},
        QuoteCase{L"C:\\Apps\\t.exe", {L"  a b "}, L"\"C:\\Apps\\t.exe\" \"a b\""},
        QuoteCase{L"C:\\Apps\\t.exe", {L"\"x y\""}, L"\"C:\\Apps\\t.exe\" \"x y\""},
        QuoteCase{L"/opt/my app/t", {L"\"", L"", L"a\"b"}, L"\"/opt/my app/t\" \"\"\" \"\" \"a\"b\""},
        QuoteCase{L" /bin/t ", {L"x"}, L"\"/bin/t\" \"x\""}));

TEST(ProcExec, MissingProgramGivesTheFileNotFoundText)
{
    // A program that cannot be found gives the text for error code 2, no process object and pid 0.
    const Platform::ExecProcessResult r = Platform::ExecProcess(L"/nonexistent/program", {});
    EXPECT_EQ(Win32::GetErrorText(2), r.error);
    EXPECT_FALSE(r.process);
    EXPECT_EQ(0, r.pid);
}

TEST(ProcExec, RunningChildIsPolledTerminatedAndWaitedFor)
{
    Platform::ExecProcessResult r = Platform::ExecProcess(L"/bin/sleep", {L"30"});
    ASSERT_TRUE(r.error.empty());
    ASSERT_TRUE(r.process);
    EXPECT_GT(r.pid, 0);
    // Wait(0) returns false while sleep 30 still runs, and Terminate returns an empty text on
    // success.
    EXPECT_FALSE(r.process->Wait(0));
    EXPECT_EQ(L"", r.process->Terminate());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.process->Wait(-1));
    // Ending well before sleep's 30 seconds shows that Terminate stopped the child and that
    // Wait(-1) returned once it ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ProcExec, ChildEndsByItself)
{
    Platform::ExecProcessResult r = Platform::ExecProcess(L"/bin/true", {});
    ASSERT_TRUE(r.process);
    EXPECT_TRUE(r.process->Wait(10000));
}

TEST(ProcSnapshot, ListsTheThreadsOfThisProcess)
{
    const Platform::WinProcSnapshot snapshot;
    // The snapshot includes at least the calling thread.
    ASSERT_GE(snapshot.ThreadCount(), 1u);
}

}  // namespace
