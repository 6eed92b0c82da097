#include "ControlSession.h"
#include "EngineEntry.h"

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyNet/HostAddr.h"

namespace VoxmereApp {

// The control side of the engine runs until the engine thread ends; the media engine is not
// part of this build, so commands are logged, not executed.
int RunEngine(const EngineStart& start)
{
    VoxmereControl::TransportArg arg;
    if (start.m_controller)
        arg = VoxmereControl::TcpClientArg{NyNet::HostAddr(start.m_controller->m_host, start.m_controller->m_port)};
    RunControlSession(arg, /*selfDestroy=*/start.m_vdiMode.Get() == KelbryAppSetup::VdiMode::NonActive);
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "Exit!");
    return 0;
}

}  // namespace VoxmereApp
