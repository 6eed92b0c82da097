#include <string>

#include "ESS/Throw.h"
#include "Utils/LexicalCast.h"
#include "VoxmereControl/TranspTcp.h"

namespace VoxmereControl {

namespace {

// "host:port": the text before the first ':' and the decimal port after it.
NyNet::HostAddr ParseHostPort(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        ESS_THROW_MSG("Default IP is empty for " + text);
    const auto port = LexicalCastImpl<std::int32_t>(text.substr(colon + 1));
    return NyNet::HostAddr(text.substr(0, colon), port);
}

}  // namespace

std::optional<NyNet::HostAddr> RemoteServerAddr(const TransportArg& arg, const std::optional<std::string>& configured)
{
    if (configured)
        return ParseHostPort(*configured);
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
