#include "EngineEntry.h"

#include "KelbryAppSetup/AppLogConfig.h"
#include "KelbryAppSetup/AppSetup.h"
#include "KelbryAppSetup/CrashHook.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Utils/ExeName.h"
#include "Utils/GlobalMutex.h"
#include "Utils/LexicalCast.h"

#include <QMutexLocker>

#include <filesystem>
#include <iostream>

namespace VoxmereApp {

namespace {

const NyLogV2::Tag g_tagCon(5, "con");

std::optional<ControllerAddress> ParseController(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return ControllerAddress{text.substr(0, colon), LexicalCastImpl<int>(text.substr(colon + 1))};
}

void SetUp(const KelbryAppSetup::VdiMode& mode)
{
    const std::filesystem::path programDir =
        std::filesystem::path(Utils::ExeName::Instance().GetExeName()).parent_path();
    if (mode.Get() == KelbryAppSetup::VdiMode::NonActive) {
        // No configuration in this mode, and the crash hook reads it: nothing to install.
        NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "InstallCrashHook: skipped, no configuration in mode NonActive");
        return;
    }
    KelbryAppSetup::AppSetupInstanceSet(KelbryAppSetup::AppSetupParams(
        L"config.ini", L"", L"", AppUtils::KelbryAppMode::VdiModule, mode, programDir));
    KelbryAppSetup::SetupLogFromAppConfig();
    KelbryAppSetup::InstallCrashHook();
}

int Run(const Utils::ArgStringList& params, bool itemVoxmere)
{
    if (params.size() != 3) {
        PrintLine("entry arg: vdiMode ppid [host:port]");
        return -1;
    }
    EngineStart start;
    start.m_itemVoxmere = itemVoxmere;
    if (!start.m_vdiMode.FromString(params[0], /*throwOnError=*/false)) {
        PrintLine("wrong arg: vdiMode");
        return -1;
    }
    start.m_parentPid = std::stoll(params[1]);
    start.m_controller = ParseController(params[2]);
    SetUp(start.m_vdiMode);
    return RunEngine(start);
}

}  // namespace

void PrintLine(const std::string& text)
{
    QMutexLocker lock(&Utils::GlobalMutex());
    std::cout << text << std::endl;
    NyLogV2::LogRoot::RootLog().Add(g_tagCon, text.c_str());
}

int RunEntry(const Utils::ArgStringList& params)
{
    return Run(params, /*itemVoxmere=*/true);
}

int RunAppEntry(const Utils::ArgStringList& params)
{
    return Run(params, /*itemVoxmere=*/false);
}

}  // namespace VoxmereApp
