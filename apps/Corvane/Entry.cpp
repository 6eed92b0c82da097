// The plug-in's entry: the host loads libCorvane.so and calls VirtualChannelEntry on a thread of its
// own. The plug-in then behaves like a program whose executable is the module itself.
#include <filesystem>
#include <iostream>

#include <QDateTime>

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppStart.h"
#include "CrashReporter/AppSetupBinding.h"
#include "KelbryAppSetup/AppLogConfig.h"
#include "KelbryAppSetup/AppSetup.h"
#include "KelbryAppSetup/CrashHook.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Setup/CleanFiles.h"
#include "NyLogV2/Udp/LogUdpOutput.h"
#include "Platform/WinImpl/Console.h"
#include "Platform/WinImpl/ExitNotification.h"
#include "Platform/WinImpl/Win32/WinModules.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/FileSystem.h"
#include "Utils/LexicalCast.h"
#include "Utils/TextFileWriter.h"
#include "VMware/Client/Driver.h"
#include "VMware/Client/Talvine/TvVmwareExec.h"
#include "VMware/Client/TestItems/TestItems.h"
#include "VMware/Client/ThreadReport.h"
#include "VdiCommon/Win/AppInit.h"

namespace AppUtils {

// In debug mode, the description of the process's last fatal end, in a file beside the module.
class LogAbnormalExit {
public:
    explicit LogAbnormalExit(const std::string& fileName)
    {
        if (!IsDebugMode())
            return;
        const std::wstring exe = Utils::ExeName::Instance().GetExeName();
        m_path = Utils::PathAppend(std::filesystem::path(exe).parent_path().wstring(), fileName);
        m_handle = Platform::GetExitNotification().Subscribe(
            [this](const Platform::ExitInformation& info) { OnExit(info); });
    }

private:
    void OnExit(const Platform::ExitInformation& info)
    {
        if (info.m_stage != 0)
            return;
        try {
            Utils::TextFileWriter file(QString::fromStdWString(m_path), false, true, true, "utf-8");
            file.Write(QString::fromStdWString(info.m_description), true);
        } catch (const std::exception& e) {
            std::cerr << "\nLogAbnormalExit: " << "exception " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "\nLogAbnormalExit: " << "unknown exception" << std::endl;
        }
    }

    std::wstring m_path;
    Utils::NotificationHandle m_handle;
};

}  // namespace AppUtils

namespace {

// The test items, for the item list only: the plug-in runs no item.
const Utils::AppEntryRegistrar g_testElf("VMwareTestElf", &VMware::Client::TestItems::Entry, false);
const Utils::AppEntryRegistrar g_testProcExe("VMwareTestProcExe", &VMware::Client::TestItems::TestProcExeEntry, false);
const Utils::AppEntryRegistrar g_testProcExeZombie("TestProcExeZombie",
                                                   &VMware::Client::TestItems::TestProcExeZombieEntry, false);

// The system libraries bound by name, queued like the program's own.
[[maybe_unused]] const bool g_systemDlls =
    (Utils::DelayInitHost::Instance().Register(&Win32::RegisterSystemDlls, 0), true);

constexpr std::uint32_t kCrashReportsKept = 16;
constexpr std::uint32_t kCrashReportsMb = 20;

bool InitializeDriver(CHANNEL_ENTRY_POINTS* pEntryPoints)
{
    VMware::Client::Tracker::Instance();
    // The set-up installs this crash handler, and logging offers it its log file.
    CrashReporter::BindToAppSetup();
    NyLogV2::Log& root = NyLogV2::LogRoot::RootLog();
    root.Add(NyLogV2::TagInfo, "InitializeDriver entered");
    if (pEntryPoints == nullptr) {
        root.Add(NyLogV2::TagInfo, "AppInitializing failed with pEntryPoints == 0");
        return false;
    }
    if (!VMware::Client::InitDriverInstance(pEntryPoints)) {
        root.Add(NyLogV2::TagInfo, "InitializeDriver, failed");
        return false;
    }
    AppUtils::g_suppressDebugConsole = true;
    const char* const argv[] = {VdiCommon::AppPath::GetModulePath().c_str()};
    VMware::Client::AddClientObject(AppUtils::AppStartWithAsyncDest(1, argv));
    new AppUtils::LogAbnormalExit("module_last_abnormal_exit.txt");  // lives until the process ends
    root.Add(NyLogV2::TagInfo, "CreateDriver, StartUp done for NY VMware plugin");

    const std::filesystem::path programDir =
        std::filesystem::path(Utils::ExeName::Instance().GetExeName()).parent_path();
    KelbryAppSetup::AppSetupInstanceSet(KelbryAppSetup::AppSetupParams(
        L"config.ini", L"", L"", AppUtils::KelbryAppMode::VdiModule, KelbryAppSetup::VdiMode::VMware, programDir));
    AppUtils::CleanFilesParams rule;
    rule.DirPath = KelbryAppSetup::AppSetupInstance().Paths().GetCrashReportsPath().wstring();
    rule.RemainFilesCnt = kCrashReportsKept;
    rule.MaxFilesSizeMb = kCrashReportsMb;
    root.Add(NyLogV2::TagInfo, L"Clean path '{}' result: {}", rule.DirPath, AppUtils::CleanFiles(rule));
    KelbryAppSetup::InstallCrashHook();
    root.Add(NyLogV2::TagInfo, "CreateDriver, Config instantiated.");

    VMware::Client::AddClientObject(std::make_unique<AppUtils::LogSetupInfo>(
        KelbryAppSetup::SetupLogFromAppConfig(&NyLogV2::CreateLogUdpOutput)));
    root.Add(NyLogV2::TagInfo, "CreateDriver, Log instantiated.");

    const std::optional<std::string> console = AppUtils::AppConfigInstance().GetRaw("VMwareModuleShowConsole");
    if (console && Utils::ParseBool(*console).value_or(false))
        Platform::EnsureConsole();
    root.Add(NyLogV2::TagInfo, "CreateDriver, Driver accessible.");

    VMware::Client::AddClientObject(VMware::Client::VMwareExec());
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t VirtualChannelEntry(CHANNEL_ENTRY_POINTS* pEntryPoints)
{
    return InitializeDriver(pEntryPoints) ? 1 : 0;
}
