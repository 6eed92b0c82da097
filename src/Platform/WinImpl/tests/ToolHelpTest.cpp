#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "Platform/WinImpl/Win32/ToolHelp.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using namespace Win32::ToolHelp;

TEST(ToolHelpTest, SnapshotListsThisProcessWithItsParent)
{
    Snapshot snapshot(kSnapProcess | kSnapThread, 0);
    const Win32::ProcessList& list = snapshot.Processes();
    const auto self = std::find_if(list.begin(), list.end(), [](const Win32::ProcessEntry& e) {
        return e.m_processId == static_cast<std::uint32_t>(::getpid());
    });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->m_parentProcessId, static_cast<std::uint32_t>(::getppid()));
    EXPECT_EQ(&snapshot.Processes(), &list);
}

TEST(ToolHelpTest, UnreadableProcessTableThrows)
{
    EXPECT_THROW(Snapshot(kSnapProcess, 0, "/nonexistent-proc"), Win32::ToolHelpException);
}

TEST(ToolHelpTest, NoReadableEntryThrowsOnFirstList)
{
    SysTest::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "123");        // no stat file
    dir.Write("456", "");                                           // not a directory
    std::filesystem::create_directory(dir.Path() / "789");
    dir.Write("789/stat", "garbage without parentheses");
    Snapshot snapshot(kSnapProcess, 0, dir.Path().string());
    EXPECT_THROW(snapshot.Processes(), Win32::ToolHelpException);
}

// A process that ends while the list is read fails the read of its entry: it is left out.
TEST(ToolHelpTest, AnEntryThatCannotBeReadIsLeftOut)
{
    SysTest::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "42" / "stat");  // opens, but its read fails
    std::filesystem::create_directory(dir.Path() / "7");
    dir.Write("7/stat", "7 (init) S 1 7 7 0 -1\n");
    Snapshot snapshot(kSnapProcess, 0, dir.Path().string());
    const Win32::ProcessList& list = snapshot.Processes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_processId, 7u);
}

// A process may name itself anything but NUL, a line break included.
TEST(ToolHelpTest, CommandNamesWithParenthesesBlanksAndLineBreaks)
{
    SysTest::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "42");
    dir.Write("42/stat", "42 (odd) name) S 7 42 42 0 -1");
    std::filesystem::create_directory(dir.Path() / "43");
    dir.Write("43/stat", "43 (two\nlines) S 7 43 43 0 -1\n");
    Snapshot snapshot(kSnapProcess, 0, dir.Path().string());
    Win32::ProcessList list = snapshot.Processes();
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.m_processId < b.m_processId; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_processId, 42u);
    EXPECT_EQ(list[0].m_parentProcessId, 7u);
    EXPECT_EQ(list[0].m_exeFile, L"odd) name");
    EXPECT_EQ(list[1].m_processId, 43u);
    EXPECT_EQ(list[1].m_parentProcessId, 7u);
    EXPECT_EQ(list[1].m_exeFile, L"two\nlines");
}

}  // namespace
