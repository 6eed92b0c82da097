#include "EngineEntry.h"

#include "AppUtils/AppConfig.h"
#include "KelbryAppSetup/AppLogConfig.h"
#include "KelbryAppSetup/AppSetup.h"
#include "KelbryAppSetup/CrashHook.h"
#include "NyLogV2/AppServices.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Udp/LogUdpOutput.h"
#include "Utils/ExeName.h"
#include "Utils/LexicalCast.h"
#include "VdiVoxmere/Console.h"

#include <filesystem>

namespace VoxmereApp {

namespace {

constexpr const char* kUsage = "entry arg: vdiMode ppid [host:port]";

// The address of a third parameter with ":"; a port text that is no int raises BadLexicalCast.
std::optional<ControllerAddress> ParseController(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return ControllerAddress{text.substr(0, colon), LexicalCastImpl<int>(text.substr(colon + 1))};
}

// An address the network layer can take: a host and a port of 0..65535.
bool UsableController(const ControllerAddress& addr)
{
    return !addr.m_host.empty() && addr.m_port >= 0 && addr.m_port <= 65535;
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
    const AppUtils::LogSetupInfo log = KelbryAppSetup::SetupLogFromAppConfig(&NyLogV2::CreateLogUdpOutput);
    KelbryAppSetup::InstallCrashHook();
    // The log file was offered before the crash handler existed; offered again, reports list it.
    if (!log.m_logFileName.empty())
        NyLogV2::AppServices::AddCrashAttachment(log.m_logFileName, L"log");
}

int Run(const Utils::ArgStringList& params, bool itemVoxmere)
{
    if (params.size() != 3) {
        PrintLine(kUsage);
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
    if (start.m_controller && !UsableController(*start.m_controller)) {
        PrintLine(kUsage);
        return -1;
    }
    SetUp(start.m_vdiMode);
    // Without a configuration (none is made in the mode NonActive) no key is set.
    if (AppUtils::AppConfigInstanceInitialized())
        start.m_configuredServer = AppUtils::AppConfigInstance().GetRaw("VxcRemoteServer");
    return RunEngine(start);
}

}  // namespace

void PrintLine(const std::string& text)
{
    VdiVoxmere::PrintLine(text);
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
