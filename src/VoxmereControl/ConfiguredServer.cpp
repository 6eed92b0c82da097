#include "AppUtils/AppConfig.h"
#include "VoxmereControl/TranspTcp.h"

namespace VoxmereControl {

std::optional<NyNet::HostAddr> RemoteServerAddr(const TransportArg& arg)
{
    // Without a configuration (the engine makes none in the mode NonActive) no key is set.
    std::optional<std::string> configured;
    if (AppUtils::AppConfigInstanceInitialized())
        configured = AppUtils::AppConfigInstance().GetRaw("VxcRemoteServer");
    return RemoteServerAddr(arg, configured);
}

}  // namespace VoxmereControl
