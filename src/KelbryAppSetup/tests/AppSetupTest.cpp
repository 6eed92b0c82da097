#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include "AppUtils/AppBuildInfo.h"
#include "AppUtils/AppConfig.h"
#include "AppUtils/ResourcesRouter.h"
#include "AppUtils/tests/AppTestSupport.h"
#include "Brand/tests/BrandTestSupport.h"
#include "ESS/tests/AssertionDeath.h"
#include "KelbryAppSetup/AppLogConfig.h"
#include "KelbryAppSetup/AppSetup.h"
#include "KelbryAppSetup/CrashHook.h"

namespace {

using AppUtils::KelbryAppMode;
using AppUtilsTest::TempFolder;
using AppUtilsTest::UserFolders;
using KelbryAppSetup::AppSetup;
using KelbryAppSetup::AppSetupParams;
using KelbryAppSetup::BridgeType;
using KelbryAppSetup::VdiMode;

// The process's configuration and set-up (VdiModule, "VMware"), made once from a config.ini in a
// program folder whose "resources" root holds a brand.ini the tests rewrite.
class ProcessSetUp {
public:
    static ProcessSetUp& Get()
    {
        static ProcessSetUp* const instance = new ProcessSetUp;
        return *instance;
    }

    std::filesystem::path ProgramDir() const { return m_programDir.path().toStdString(); }
    std::filesystem::path BrandIni() const { return ProgramDir() / "resources" / "brand.ini"; }

private:
    QTemporaryDir m_programDir;

public:
    std::filesystem::path m_userFolder;
    const AppSetup& m_setup;

private:
    ProcessSetUp() : m_setup(Make(m_programDir, m_userFolder)) {}

    static const AppSetup& Make(const QTemporaryDir& programDir, std::filesystem::path& userFolder)
    {
        const std::filesystem::path dir = programDir.path().toStdString();
        AppUtilsTest::WriteFile(dir / "config.ini",
                                "ResourcesPaths=:/brand;:/; resources \n"
                                "MaxLogsFiles=5\nMaxLogsSizeMb=0\nFullCrashDump=1\nCleanFilesJson={}\n");
        static TempFolder userRoot;
        static UserFolders folders(userRoot.Path());
        userFolder = folders.ExpectedUserFolder();
        return KelbryAppSetup::AppSetupInstanceSet(
            AppSetupParams((dir / "config.ini").wstring(), L"", L"", KelbryAppMode::VdiModule, VdiMode::VMware, dir));
    }
};

class AppSetupTest : public ::testing::Test {
protected:
    AppSetupTest() : m_process(ProcessSetUp::Get()), m_folders(m_root.Path()) {}

    ProcessSetUp& m_process;
    TempFolder m_root;
    UserFolders m_folders;
};

TEST_F(AppSetupTest, TheProcessSetUp)
{
    const AppSetup& setup = KelbryAppSetup::AppSetupInstance();
    EXPECT_EQ(&setup, &m_process.m_setup);
    EXPECT_EQ(setup.Paths().GetReportPath(), m_process.m_userFolder / "NyTvVdiModule" / "VMware");
    EXPECT_TRUE(std::filesystem::is_directory(setup.Paths().GetReportPath()));
    EXPECT_FALSE(setup.HasBrandConfig());
    EXPECT_EQ(AppUtils::ResourcesRouter::Instance().Roots(),
              (std::vector<QString>{":/brand", ":/", QString::fromStdString((m_process.ProgramDir() / "resources").string())}));
}

TEST_F(AppSetupTest, LogLimitsFromTheOptions)
{
    const KelbryAppSetup::LogLimits limits = m_process.m_setup.GetLogLimits();
    EXPECT_EQ(limits.m_maxLogsFiles, 5);
    EXPECT_EQ(limits.m_maxLogsSizeMb, 750);
    EXPECT_EQ(limits.m_minDiskSpaceToLogMb, 0);
}

TEST_F(AppSetupTest, LogConfigAnswersFromConfigurationAndPaths)
{
    const KelbryAppSetup::AppLogConfig config;
    EXPECT_EQ(config.LogToFile(), L"Logs");
    EXPECT_FALSE(config.LogToCout());
    EXPECT_EQ(config.GetRaw("CleanFilesJson"), std::string("{}"));
    EXPECT_EQ(config.GetReportPath(), (m_process.m_userFolder / "NyTvVdiModule" / "VMware").wstring());
    EXPECT_EQ(config.GetLogLimits().m_maxLogsFiles, 5u);
}

struct ModeCase {
    const char* label;
    std::function<AppSetupParams(const std::filesystem::path& programDir)> params;
    bool brand;
    const char* reportPath;  // under the user folder
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.label;
}

class AppSetupModeTest : public AppSetupTest, public ::testing::WithParamInterface<ModeCase> {};

// Every mode finds a brand.ini under its resource roots; only the desktop modes read it.
TEST_P(AppSetupModeTest, FoldersAndBrandOfTheMode)
{
    const ModeCase& c = GetParam();
    const BrandTest::OsTypeScope windows(Platform::kOsWindows);
    AppUtilsTest::WriteFile(m_process.BrandIni(), BrandTest::FullBrandIni());
    const AppSetup setup(c.params(m_process.ProgramDir()));
    EXPECT_EQ(setup.HasBrandConfig(), c.brand);
    if (c.brand) {
        EXPECT_EQ(setup.BrandConfig().GetFeedbackUri(), L"https://feedback");
    }
    const std::filesystem::path report = m_folders.ExpectedUserFolder() / c.reportPath;
    EXPECT_EQ(setup.Paths().GetReportPath().lexically_normal(), report.lexically_normal());
    EXPECT_TRUE(std::filesystem::is_directory(report));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AppSetupModeTest,
    ::testing::Values(
        ModeCase{"VdiModuleVMware",
                 [](const std::filesystem::path& dir) {
                     return AppSetupParams(L"config.ini", L"", L"", KelbryAppMode::VdiModule, VdiMode::VMware, dir);
                 },
                 false, "NyTvVdiModule/VMware"},
        ModeCase{"VdiModuleNonActive",
                 [](const std::filesystem::path& dir) {
                     return AppSetupParams(L"config.ini", L"", L"", KelbryAppMode::VdiModule, VdiMode::NonActive, dir);
                 },
                 false, "NyTvVdiModule"},
        ModeCase{"VdiModuleQuorrelCitrix",
                 [](const std::filesystem::path& dir) {
                     return AppSetupParams(L"config.ini", L"Ignored Co", L"App", KelbryAppMode::VdiModuleQuorrel,
                                           VdiMode::Citrix, dir);
                 },
                 false, "Ignored Co/App/NyAppVdiModule/Citrix"},
        // The company and application names come from the brand: "<CompanyName>" and "AppDataPath".
        ModeCase{"Softphone",
                 [](const std::filesystem::path& dir) { return AppSetupParams::Softphone(L"config.ini", L"", L"", dir); },
                 true, "Kelbry Inc/Kelbry Phone Data"},
        ModeCase{"BridgeMapi32",
                 [](const std::filesystem::path& dir) {
                     return AppSetupParams::Bridge(L"config.ini", L"", L"", BridgeType::Mapi32, dir);
                 },
                 true, "Kelbry Inc/Kelbry Phone Data/Bridge/Mapi32"},
        ModeCase{"BridgeNone",
                 [](const std::filesystem::path& dir) {
                     return AppSetupParams::Bridge(L"config.ini", L"", L"", BridgeType::None, dir);
                 },
                 true, "Kelbry Inc/Kelbry Phone Data/Bridge"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.label); });

TEST_F(AppSetupTest, BrokenBrandFileStopsOnlyTheDesktopModes)
{
    const BrandTest::OsTypeScope windows(Platform::kOsWindows);
    AppUtilsTest::WriteFile(m_process.BrandIni(), "[Subst]\n");
    const std::filesystem::path dir = m_process.ProgramDir();
    EXPECT_THROW(AppSetup(AppSetupParams::Softphone(L"config.ini", L"", L"", dir)), ESS::BaseException);
    const AppSetup vdi(AppSetupParams(L"config.ini", L"", L"", KelbryAppMode::VdiModule, VdiMode::VMware, dir));
    EXPECT_FALSE(vdi.HasBrandConfig());
}

struct RootsCase {
    const char* label;
    const char* paths;
    std::vector<const char*> roots;  // "@" stands for the program folder
};

void PrintTo(const RootsCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResourceRootsTest : public ::testing::TestWithParam<RootsCase> {};

TEST_P(ResourceRootsTest, RootsFromTheOption)
{
    const std::vector<QString> roots = KelbryAppSetup::MakeResourceRoots(GetParam().paths, "/opt/vx/bin");
    std::vector<std::string> texts;
    for (const QString& r : roots)
        texts.push_back(r.toStdString());
    std::vector<std::string> expected;
    for (const char* r : GetParam().roots)
        expected.push_back(std::string(r) == "@" ? "/opt/vx/bin" : r);
    EXPECT_EQ(texts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ResourceRootsTest,
    ::testing::Values(RootsCase{"WindowsDefault", ":/brand;:/;./", {":/brand", ":/", "/opt/vx/bin/./"}},
                      RootsCase{"ThisSystemsDefault", ":/brand;:/;../Resources/", {":/brand", ":/", "/opt/vx/bin/../Resources/"}},
                      RootsCase{"EmptyPieces", ";;:/a;;", {":/a"}},
                      RootsCase{"BlanksOnly", " \t;:/a", {"@", ":/a"}},
                      RootsCase{"QrcUrl", "qrc:///brand", {":/brand"}},
                      RootsCase{"FileUrl", "file:///srv/res", {"/srv/res"}},
                      RootsCase{"AbsoluteFolder", " /srv/res ", {"/srv/res"}},
                      RootsCase{"Nothing", "", {}},
                      // Bytes that are no text in the locale's codec become U+FFFD, not an error.
                      RootsCase{"BytesThatAreNoText", "/srv/\xff", {"/srv/\xef\xbf\xbd"}}),
    [](const ::testing::TestParamInfo<RootsCase>& info) { return std::string(info.param.label); });

class FakeCrashHandler final : public KelbryAppSetup::ICrashHandler {
public:
    bool IsHookInstalled() const override { return m_installs > 0; }
    void InstallHook(const KelbryAppSetup::CrashHookParams& params) override
    {
        ++m_installs;
        m_params = params;
    }

    int m_installs = 0;
    KelbryAppSetup::CrashHookParams m_params;
};

TEST_F(AppSetupTest, CrashHookInstalledOnceIntoTheVersionFolder)
{
    FakeCrashHandler handler;
    KelbryAppSetup::SetCrashHandler(&handler);
    KelbryAppSetup::InstallCrashHook();
    KelbryAppSetup::InstallCrashHook();
    KelbryAppSetup::SetCrashHandler(nullptr);
    EXPECT_EQ(handler.m_installs, 1);
    EXPECT_EQ(handler.m_params.m_reportFolder, m_process.m_userFolder / "NyTvVdiModule" / "VMware" / "CrashReports" /
                                                   AppUtils::AppBuildInfo().GetVersion());
    EXPECT_TRUE(handler.m_params.m_fullDump);
    EXPECT_EQ(handler.m_params.m_mode, 1);
    EXPECT_FALSE(handler.m_params.m_flag);
}

TEST_F(AppSetupTest, CrashHookWithoutHandlerOnlyLogs)
{
    EXPECT_NO_FATAL_FAILURE(KelbryAppSetup::InstallCrashHook());
}

TEST(AppSetupDeathTest, SetUpMisuse)
{
    EXPECT_ASSERTION(KelbryAppSetup::AppSetupInstance(), "g_pAppSetup");
    EXPECT_ASSERTION(
        {
            ProcessSetUp::Get();
            KelbryAppSetup::AppSetupInstanceSet(
                AppSetupParams(L"config.ini", L"", L"", KelbryAppMode::VdiModule, VdiMode::VMware, "/"));
        },
        "!g_pAppSetup");
}

// A desktop mode needs a brand.ini under its resource roots.
TEST(AppSetupDeathTest, DesktopModeWithoutBrandFile)
{
    EXPECT_ASSERTION(
        {
            const std::filesystem::path dir = ProcessSetUp::Get().ProgramDir();
            std::filesystem::remove(ProcessSetUp::Get().BrandIni());
            AppSetup(AppSetupParams::Softphone(L"config.ini", L"", L"", dir));
        },
        "path.Exists() && \"Brand config file does not exist\"");
}

TEST(AppSetupDeathTest, ParamsMisuse)
{
    EXPECT_ASSERTION(AppSetupParams(L"config.ini", L"", L"", KelbryAppMode::Softphone, VdiMode::VMware, "/"), "IsVdi()");
    EXPECT_ASSERTION(KelbryAppSetup::VdiPaths::GetVdiRelativePathByType(VdiMode::NonActive), "t != VdiMode::NonActive");
    // The VDI modes load no brand.
    EXPECT_ASSERTION(ProcessSetUp::Get().m_setup.BrandConfig(), "m_brandConfig");
}

TEST(VdiModeTest, Names)
{
    EXPECT_EQ(KelbryAppSetup::VdiPaths::GetVdiRelativePathByType(VdiMode::VMware), L"VMware");
    EXPECT_EQ(KelbryAppSetup::BridgePaths::GetBridgeRelativePathByType(BridgeType::JabraHeadset), L"JabraHeadset");
    VdiMode mode;
    EXPECT_EQ(mode.Get(), VdiMode::NonActive);
    EXPECT_TRUE(mode.FromString("Citrix", false));
    EXPECT_FALSE(mode.FromString("vmware", false));
    EXPECT_EQ(mode.Get(), VdiMode::Citrix);
}

}  // namespace
