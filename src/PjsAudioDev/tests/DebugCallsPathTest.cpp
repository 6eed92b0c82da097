/*
 * Checks that DebugCallsPath gives "./" while the report folder has no DebugCalls subfolder, and
 * that subfolder's full path once it exists, with the app paths built over a temporary root.
 */
#include "PjsAudioDev/DebugCallsPath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "AppUtils/tests/AppTestSupport.h"
#include "AppUtils/AppPaths.h"

namespace {

using AppUtilsTest::TempFolder;
using AppUtilsTest::UserFolders;

TEST(DebugCallsPathTest, TheFolderUnderTheReportFolderWhenItExistsElseTheCurrentOne)
{
    TempFolder root;
    UserFolders folders(root.Path());
    const std::filesystem::path data = root / "Data";
    const AppUtils::AppPaths paths(L"Kelbry", L"Phone", L":" + data.wstring(), AppUtils::KelbryAppMode::Softphone, L"");
    ASSERT_EQ(paths.GetReportPath(), data);

    // With the subfolder absent the result is the relative current folder, and asking for it does
    // not create the subfolder.
    EXPECT_EQ(PjsAudioDev::DebugCallsPath(paths), L"./");
    EXPECT_FALSE(std::filesystem::exists(data / "DebugCalls"));
    std::filesystem::create_directory(data / "DebugCalls");
    EXPECT_EQ(PjsAudioDev::DebugCallsPath(paths), (data / "DebugCalls").wstring());
}

}  // namespace
