#include "VdiVoxmere/Executor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "AppUtils/AppConfig.h"
#include "ESS/Assert.h"
#include "KelbryAppSetup/AppLogConfig.h"
#include "KelbryAppSetup/AppSetup.h"
#include "KelbryAppSetup/CrashHook.h"
#include "NyLogV2/AppServices.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/StandardTags.h"
#include "NyLogV2/Udp/LogUdpOutput.h"
#include "Utils/ExeName.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VdiVoxmere {

// The configuration, the application set-up and logging of an active VDI mode, then the crash
// hook, which reads them.
class ExecutorBase::EntryInit {
public:
    explicit EntryInit(const KelbryAppSetup::VdiMode& mode)
    {
        const std::filesystem::path programDir =
            std::filesystem::path(Utils::ExeName::Instance().GetExeName()).parent_path();
        KelbryAppSetup::AppSetupInstanceSet(KelbryAppSetup::AppSetupParams(
            L"config.ini", L"", L"", AppUtils::KelbryAppMode::VdiModule, mode, programDir));
        const AppUtils::LogSetupInfo log = KelbryAppSetup::SetupLogFromAppConfig(&NyLogV2::CreateLogUdpOutput);
        KelbryAppSetup::InstallCrashHook();
        // The log file was offered before the crash handler existed; offered again, reports list it.
        if (!log.m_logFileName.empty())
            NyLogV2::AppServices::AddCrashAttachment(log.m_logFileName, L"log");
    }
};

ExecutorBase::ExecutorBase(KelbryAppSetup::VdiMode mode, IEngineServicesFactory& services)
    : m_vdiActive(mode.Get() != KelbryAppSetup::VdiMode::NonActive), m_services(services)
{
    if (m_vdiActive) {
        m_entryInit = std::make_unique<EntryInit>(mode);
    } else {
        // No configuration in this mode, and the crash hook reads it: nothing to install.
        NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo,
                                        "InstallCrashHook: skipped, no configuration in mode NonActive");
    }
}

ExecutorBase::~ExecutorBase()
{
    m_runner.reset();
    m_entryInit.reset();
}

void ExecutorBase::Start(const VoxmereControl::TransportArg& transport, long long ppid)
{
    ESS_ASSERT(!m_runner);
    EngineServices services = m_services.CreateServices();
    // Without a configuration (none is made in the mode NonActive) no key is set.
    if (AppUtils::AppConfigInstanceInitialized())
        services.m_configuredServer = AppUtils::AppConfigInstance().GetRaw("VxcRemoteServer");
    const bool selfDestroy = !m_vdiActive;
    iCore::ThreadRunnerFuncProfile profile;
    profile.selfEnding = 1;
    profile.name = "Voxmere";
    m_runner = std::make_unique<iCore::ThreadRunnerFunc>(
        profile, [transport, ppid, selfDestroy, services](iCore::MsgThread&) {
            CreateVoxmere(transport, static_cast<std::int64_t>(ppid), selfDestroy, services);
        });
}

Executor::Executor(KelbryAppSetup::VdiMode mode, long long ppid, boost::optional<NyNet::HostAddr> address,
                   IEngineServicesFactory& services)
    : ExecutorBase(mode, services), m_address(std::move(address))
{
    VoxmereControl::TransportArg transport;
    if (m_address)
        transport = VoxmereControl::TcpClientArg{*m_address};
    Start(transport, ppid);
}

}  // namespace VdiVoxmere
