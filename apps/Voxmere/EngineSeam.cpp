#include "EngineEntry.h"

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyNet/HostAddr.h"
#include "PjOpus/IOpusCodec.h"
#include "VdiVoxmere/Voxmere.h"
#include "iCore/ThreadRunnerFunc.h"

namespace VoxmereApp {

// The engine thread "Voxmere" owns the engine object; the runner's destruction waits until the
// engine has ended that thread itself.
int RunEngine(const EngineStart& start)
{
    VoxmereControl::TransportArg arg;
    if (start.m_controller)
        arg = VoxmereControl::TcpClientArg{NyNet::HostAddr(start.m_controller->m_host, start.m_controller->m_port)};
    const bool selfDestroy = start.m_vdiMode.Get() == KelbryAppSetup::VdiMode::NonActive;
    const std::int64_t ppid = start.m_parentPid;
    VdiVoxmere::EngineServices services;
    services.m_configuredServer = start.m_configuredServer;
    // Made before each codec registration of the media world; the engine passes no options.
    services.m_media.m_opus = [](NyLogV2::Log& log, iCore::MsgThread& thread) -> std::unique_ptr<Utils::IBasicInterface> {
        return PjOpus::IOpusCodec::Create({log, &thread, {}});
    };
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.selfEnding = 1;
        profile.name = "Voxmere";
        iCore::ThreadRunnerFunc runner(profile, [arg, ppid, selfDestroy, services](iCore::MsgThread&) {
            VdiVoxmere::CreateVoxmere(arg, ppid, selfDestroy, services);
        });
    }
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "Exit!");
    return 0;
}

}  // namespace VoxmereApp
