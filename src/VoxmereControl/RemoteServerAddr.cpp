#include <string>

#include "NyNet/Addr.h"
#include "VoxmereControl/TranspTcp.h"

namespace VoxmereControl {

std::optional<NyNet::HostAddr> RemoteServerAddr(const TransportArg& arg, const std::optional<std::string>& configured)
{
    if (configured) {
        const NyNet::Addr addr(*configured, "");
        return NyNet::HostAddr(addr.host, addr.port);
    }
    if (const auto* tcp = std::get_if<TcpClientArg>(&arg))
        return tcp->m_addr;
    return std::nullopt;
}

std::unique_ptr<IVxcTransp> CreateTranspTcp(const NyLogV2::Log& parentLog, IVxcTranspEvents& events,
                                             const TransportArg& arg, const std::optional<std::string>& configured)
{
    const std::optional<NyNet::HostAddr> addr = RemoteServerAddr(arg, configured);
    if (!addr || addr->IsEmpty())
        return nullptr;
    return std::make_unique<TranspTcp>(parentLog, *addr, events);
}

}  // namespace VoxmereControl
