/*
 * Checks the shell helpers: opening a document with the desktop handler, the message box, the
 * dynamic library loader and the Tr translation helper. Log lines are captured by redirecting
 * DebugLogFile into g_lines, so tests can check the last line written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/WinImpl/Shell.h"
#include "Platform/WinImpl/Tr.h"
#include "Platform/WinImpl/Win32/DllLoader.h"
#include "Utils/DebugLogFile.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

std::mutex g_linesMutex;
std::vector<std::wstring> g_lines;

// Both the redirect and the tests' reads lock g_linesMutex around g_lines.
void CaptureDebugLog()
{
    Utils::DebugLogFile::SetRedirect([](const std::wstring& line) {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        g_lines.push_back(line);
    });
}

TEST(ShellExecuteTest, OpensWithDesktopHandlerInDocumentFolder)
{
    SysTest::TempDir dir;
    const auto record = dir.Path() / "record.txt";
    // The fake xdg-open records its first argument and its working directory. It writes a
    // temporary file first and then renames it, so the test never reads a half-written record.
    const auto opener = dir.Write("xdg-open", "#!/bin/sh\necho \"$1|$(pwd)\" > '" + record.string() + ".tmp'\nmv '" +
                                                  record.string() + ".tmp' '" + record.string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir.Path() / "docs");
    const auto document = dir.Write("docs/log.txt", "x");
    // Putting the temporary directory first in PATH makes ShellExecute find the fake opener, and
    // DISPLAY is set because the failure test below shows the call fails without any display
    // variable.
    SysTest::ScopedEnv path("PATH", dir.Path().string() + ":/usr/bin:/bin");
    SysTest::ScopedEnv display("DISPLAY", ":99");

    std::wstring error = L"untouched";
    ASSERT_TRUE(Platform::ShellExecute(document.wstring(), L"", &error));
    EXPECT_EQ(error, L"untouched");
    // The opener may finish after ShellExecute returns, so the test polls for the record up to 500
    // times at 10 ms, five seconds in all.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    // The handler receives the document path and runs in the document's folder.
    EXPECT_EQ(line, document.string() + "|" + (dir.Path() / "docs").string());
}

TEST(ShellExecuteTest, FailureIsLoggedAndReported)
{
    CaptureDebugLog();
    // With neither DISPLAY nor WAYLAND_DISPLAY set, the call fails, fills the error and logs it.
    SysTest::ScopedEnv display("DISPLAY", "");
    SysTest::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    std::wstring error;
    EXPECT_FALSE(Platform::ShellExecute(L"/tmp/x.txt", L"", &error));
    EXPECT_FALSE(error.empty());
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        ASSERT_FALSE(g_lines.empty());
        EXPECT_EQ(g_lines.back(), L"ShellExecuteExW completed with error: " + error);
    }
    // A null error pointer is accepted on failure.
    EXPECT_FALSE(Platform::ShellExecute(L"/tmp/x.txt", L"", nullptr));
}

TEST(ShellExecuteTest, WorkingDirectoryIsParentPath)
{
    // The working directory is the parent path: / for a file at the root, and empty for a bare
    // file name.
    EXPECT_EQ(Platform::detail::ShellWorkingDirectory(L"/var/log/app.txt"), L"/var/log");
    EXPECT_EQ(Platform::detail::ShellWorkingDirectory(L"/app.txt"), L"/");
    EXPECT_EQ(Platform::detail::ShellWorkingDirectory(L"app.txt"), L"");
}

TEST(MessageBoxTest, AnswersAtOnceAndLogs)
{
    CaptureDebugLog();
    // With no hook, the box returns 1 at once and logs the second argument, a colon, then the
    // first.
    EXPECT_EQ(Platform::ShowMessageBox("There is not enough disk space.", "Logging will be stopped."), 1);
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        ASSERT_FALSE(g_lines.empty());
        EXPECT_EQ(g_lines.back(), L"Logging will be stopped.: There is not enough disk space.");
    }
    int calls = 0;
    // A hook replaces the box and its return value comes back; an empty function removes the hook,
    // so the call count stays at 1.
    Platform::detail::SetMessageBoxHookForTest([&calls](const std::string&, const std::string&) {
        ++calls;
        return 7;
    });
    EXPECT_EQ(Platform::ShowMessageBox("a", "b"), 7);
    Platform::detail::SetMessageBoxHookForTest({});
    EXPECT_EQ(calls, 1);
}

TEST(DllLoaderTest, LoadsByNameAndBindsEntries)
{
    Win32::DllLoader loader;
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(loader.GetEntry("gzopen"), nullptr);
    // Loads by library file name; GetEntry finds exported names, and gives nullptr for unknown
    // names or before any load.
    ASSERT_TRUE(loader.Load(L"libz.so.1", 0));
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_EQ(loader.Name(), L"libz.so.1");
    EXPECT_NE(loader.GetEntry("gzopen"), nullptr);
    EXPECT_EQ(loader.GetEntry("NoSuchEntry"), nullptr);
}

TEST(DllLoaderTest, MissingLibraryIsAnOrdinaryResult)
{
    Win32::DllLoader loader;
    ASSERT_TRUE(loader.Load(L"libz.so.1", 0));
    // A failed Load also drops the library loaded before it, so afterwards the loader is empty and
    // has no name.
    EXPECT_FALSE(loader.Load(L"dbghelp.dll", 0));
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_TRUE(loader.Name().empty());
}

TEST(TrTest, CountPlaceholders)
{
    // %n and %Ln are replaced by the count, a count of -1 leaves them as written, and UTF-8 text
    // comes back as the matching wide characters.
    EXPECT_EQ(Platform::Tr("%n files, %Ln bytes", "Platform", 3), L"3 files, 3 bytes");
    EXPECT_EQ(Platform::Tr("%n stays", "Platform", -1), L"%n stays");
    EXPECT_EQ(Platform::Tr("\xC3\xA9t\xC3\xA9", "", -1), L"\u00E9t\u00E9");
}

}  // namespace
