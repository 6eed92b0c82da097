#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>

#include "AppTestSupport.h"
#include "AppUtils/AppPaths.h"
#include "Platform/WinImpl/WritableDataDir.h"

namespace {

using AppUtils::AppPaths;
using AppUtils::KelbryAppMode;
using AppUtilsTest::TempFolder;
using AppUtilsTest::UserFolders;

struct ModeCase {
    const char* label;
    KelbryAppMode mode;
    const wchar_t* company;
    const wchar_t* app;
    const wchar_t* data;
    const wchar_t* relative;
    const char* dataPath;    // under the user folder
    const char* reportPath;  // under the user folder
    const char* quorrelCrashReports;  // under the user folder
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.label;
}

class AppPathsModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AppPathsModeTest, FoldersOfTheMode)
{
    const ModeCase& c = GetParam();
    TempFolder root;
    UserFolders folders(root.Path());
    const AppPaths paths(c.company, c.app, c.data, c.mode, c.relative);
    const std::filesystem::path user = folders.ExpectedUserFolder();
    EXPECT_EQ(paths.GetDataPath(), *c.dataPath != 0 ? user / c.dataPath : user);
    EXPECT_EQ(paths.GetReportPath(), user / c.reportPath);
    EXPECT_TRUE(std::filesystem::is_directory(paths.GetDataPath()));
    EXPECT_TRUE(std::filesystem::is_directory(paths.GetReportPath()));
    EXPECT_EQ(paths.GetVdiModuleCrashReportsPath(), paths.GetVdiModulePath() / "CrashReports");
    EXPECT_EQ(paths.GetCrashReportsPath(), paths.GetDataPath() / "CrashReports");
    EXPECT_EQ(paths.GetVdiModuleQuorrelCrashReportsPath(), user / c.quorrelCrashReports);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AppPathsModeTest,
    ::testing::Values(
        ModeCase{"VdiModuleVMware", KelbryAppMode::VdiModule, L"", L"", L"", L"VMware", "", "NyTvVdiModule/VMware",
                 "NyAppVdiModule/VMware/CrashReports"},
        ModeCase{"VdiModuleNonActive", KelbryAppMode::VdiModule, L"", L"", L"", L"", "", "NyTvVdiModule",
                 "NyAppVdiModule/CrashReports"},
        ModeCase{"VdiModuleQuorrel", KelbryAppMode::VdiModuleQuorrel, L"", L"", L"", L"Citrix", "",
                 "NyAppVdiModule/Citrix",
                 "NyAppVdiModule/Citrix/CrashReports"},
        ModeCase{"Softphone", KelbryAppMode::Softphone, L"Kelbry, Inc.", L"Phone", L"Phone", L"", "Kelbry Inc/Phone",
                 "Kelbry Inc/Phone",
                 "Kelbry Inc/Phone/NyAppVdiModule/CrashReports"},
        ModeCase{"SoftphoneOtherDataName", KelbryAppMode::Softphone, L"Kelbry", L"Phone", L"Data", L"",
                 "Kelbry/Phone/Data", "Kelbry/Phone/Data",
                 "Kelbry/Phone/Data/NyAppVdiModule/CrashReports"},
        ModeCase{"Bridge", KelbryAppMode::Bridge, L"Kelbry", L"Phone", L"Phone", L"Mapi32", "Kelbry/Phone",
                 "Kelbry/Phone/Bridge/Mapi32",
                 "Kelbry/Phone/NyAppVdiModule/Mapi32/CrashReports"},
        ModeCase{"CompanyOfRemovedCharacters", KelbryAppMode::Softphone, L",.!", L"Phone", L"Phone", L"", "Phone",
                 "Phone",
                 "Phone/NyAppVdiModule/CrashReports"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.label); });

TEST(AppPathsTest, ExplicitDataFolder)
{
    TempFolder root;
    UserFolders folders(root.Path());
    const std::filesystem::path explicitFolder = root / "elsewhere" / "MyData";
    const AppPaths paths(L"Kelbry", L"Phone", L":" + explicitFolder.wstring(), KelbryAppMode::Softphone, L"");
    EXPECT_EQ(paths.GetDataPath(), explicitFolder);
    EXPECT_EQ(paths.GetAppDataName(), L"MyData");
    EXPECT_TRUE(std::filesystem::is_directory(explicitFolder));
    // The company and application folders are still made.
    EXPECT_TRUE(std::filesystem::is_directory(folders.ExpectedUserFolder() / "Kelbry" / "Phone"));
}

TEST(AppPathsTest, DescribeNamesTheReportFolders)
{
    TempFolder root;
    UserFolders folders(root.Path());
    const AppPaths paths(L"", L"", L"", KelbryAppMode::VdiModule, L"VMware");
    const std::wstring report = (folders.ExpectedUserFolder() / "NyTvVdiModule" / "VMware").wstring();
    EXPECT_EQ(paths.Describe(), L"mode: VdiModule\ncompanyName: \nappName: \nappDataName: \ndataPath: " + report +
                                    L"\nreportPath: " + report + L"/CrashReports\n");
}

TEST(AppPathsTest, UserFolderOfTheRunningUser)
{
    TempFolder root;
    UserFolders folders(root.Path());
    EXPECT_EQ(std::filesystem::path(Platform::GetWritableDataDir()), folders.ExpectedUserFolder());
}

TEST(AppPathsTest, DataLocationInsideTheSystemFolderTakesTheTemporaryFolder)
{
    TempFolder root;
    UserFolders folders(root.Path());
    ::setenv("WINDIR", folders.m_home.c_str(), 1);
    EXPECT_EQ(std::filesystem::path(Platform::GetWritableDataDir()), folders.m_tmp);
    EXPECT_TRUE(Platform::IsInWindowsDir(folders.m_home.wstring() + L"2x"));
}

TEST(AppPathsTest, FolderThatCannotBeMade)
{
    TempFolder root;
    AppUtilsTest::WriteFile(root / "file", "x");
    const std::filesystem::path blocked = root / "file" / "sub";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(AppUtils::CreatePath(blocked, /*throwOnFailure=*/false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "three attempts 50 ms apart";

    try {
        AppUtils::CreatePath(blocked, /*throwOnFailure=*/true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  fmt::format("Unable to create path \"{}\" with error 20 \"Not a directory\"", blocked.string()));
    }
    try {
        AppUtils::CreatePath("", false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Path is empty.");
    }
}

TEST(AppPathsTest, DesktopModeThrowsVdiModeGoesOn)
{
    TempFolder root;
    UserFolders folders(root.Path());
    std::filesystem::create_directories(folders.ExpectedUserFolder());
    AppUtilsTest::WriteFile(folders.ExpectedUserFolder() / "Blocked", "a file where a folder should be");
    EXPECT_THROW(AppPaths(L"", L"Blocked", L"Data", KelbryAppMode::Softphone, L""), std::runtime_error);
    const AppPaths vdi(L"", L"Blocked", L"Data", KelbryAppMode::VdiModule, L"VMware");
    EXPECT_FALSE(std::filesystem::exists(vdi.GetReportPath()));
}

TEST(AppPathsTest, InvalidModeValue)
{
    TempFolder root;
    UserFolders folders(root.Path());
    const AppPaths paths(L"", L"", L"", static_cast<KelbryAppMode>(9), L"");
    EXPECT_THROW(paths.GetReportPath(), std::runtime_error);
    EXPECT_THROW(paths.Describe(), std::runtime_error);
}

TEST(AppPathsTest, SafeNames)
{
    EXPECT_EQ(AppUtils::MakeSafeName(L"Kelbry, Inc."), L"Kelbry Inc");
    EXPECT_EQ(AppUtils::MakeSafeName(L"a_b-c/d\\e:\x0416z9"), L"abcdez9");
    EXPECT_EQ(AppUtils::MakeSafeName(L""), L"");
}

TEST(KelbryAppModeTest, Names)
{
    EXPECT_EQ(AppUtils::ToString(KelbryAppMode::Softphone), "Softphone");
    EXPECT_EQ(AppUtils::ToString(KelbryAppMode::Bridge), "Bridge");
    EXPECT_EQ(AppUtils::ToString(KelbryAppMode::VdiModule), "VdiModule");
    EXPECT_EQ(AppUtils::ToString(KelbryAppMode::VdiModuleQuorrel), "VdiModuleQuorrel");
}

TEST(KelbryAppModeDeathTest, BadValueEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AppUtils::ToString(static_cast<KelbryAppMode>(7)), "AppExit, reason: bad value @ ");
}

}  // namespace
