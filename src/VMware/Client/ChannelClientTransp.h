#pragma once

#include <memory>

#include "VoxmereControl/IVxcTransp.h"

namespace NyLogV2 {
class Log;
}
namespace iCore {
class MsgThread;
}

namespace VMware::Client {

// The bridge's channel side: a client session over the driver's channel. Call on thread.
std::unique_ptr<VoxmereControl::IVxcTransp> CreateChannelClientTransp(iCore::MsgThread& thread, NyLogV2::Log& log,
                                                                      VoxmereControl::IVxcTranspEvents& events);

}  // namespace VMware::Client
