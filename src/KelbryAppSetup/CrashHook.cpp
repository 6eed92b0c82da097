#include "KelbryAppSetup/CrashHook.h"

#include "AppUtils/AppBuildInfo.h"
#include "AppUtils/AppConfig.h"
#include "KelbryAppSetup/AppSetup.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"

#include <atomic>

namespace KelbryAppSetup {

namespace {

std::atomic<ICrashHandler*> g_pHandler{nullptr};

}  // namespace

void SetCrashHandler(ICrashHandler* pHandler)
{
    g_pHandler = pHandler;
}

void InstallCrashHook()
{
    NyLogV2::Log& log = NyLogV2::LogRoot::RootLog();
    ICrashHandler* handler = g_pHandler;
    if (handler != nullptr && handler->IsHookInstalled()) {
        log.Add(NyLogV2::TagInfo, "InstallCrashHook: crash hook is already setup");
        return;
    }
    const AppUtils::AppConfig& config = AppUtils::AppConfigInstance();
    if (!config.m_vdiCrashHookEnabled.Value()) {
        log.Add(NyLogV2::TagInfo, "InstallCrashHook: crash hook is disabled by config");
        return;
    }
    const AppUtils::AppPaths& paths = AppSetupInstance().Paths();
    const std::filesystem::path reports = paths.GetMode() == AppUtils::KelbryAppMode::VdiModuleQuorrel
                                              ? paths.GetVdiModuleQuorrelCrashReportsPath()
                                              : paths.GetVdiModuleCrashReportsPath();
    CrashHookParams params;
    params.m_reportFolder = AppUtils::AppendVersionFolder(reports, AppUtils::AppBuildInfo().GetVersion());
    params.m_fullDump = config.m_fullCrashDump.Value();
    params.m_mode = 1;
    if (handler == nullptr) {
        log.Add(NyLogV2::TagWarning, L"InstallCrashHook: no crash handler available, reports would go to {}",
                params.m_reportFolder.wstring());
        return;
    }
    handler->InstallHook(params);
    log.Add(NyLogV2::TagInfo, "InstallCrashHook: installed");
}

}  // namespace KelbryAppSetup
