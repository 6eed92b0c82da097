#include "VoxmereControl/TranspTcp.h"

namespace VoxmereControl {

std::optional<NyNet::HostAddr> RemoteServerAddr(const TransportArg& arg)
{
    return RemoteServerAddr(arg, std::nullopt);
}

}  // namespace VoxmereControl
