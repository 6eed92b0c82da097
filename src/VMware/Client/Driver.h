#pragma once

#include <memory>

#include "Utils/IVirtualDestroy.h"
#include "VMware/Shared/VdiChannelApi.h"
#include "VdiCommon/ILowLevelTransport.h"

namespace VMware::Client {

// Creates the process's one channel driver: checks the host's entry points, registers the channel
// and publishes the driver (a driver held before is destroyed after the new one is published).
// False, with an Error line on the root node, when the entry points are incomplete or the host
// refuses the registration.
bool InitDriverInstance(const CHANNEL_ENTRY_POINTS* pEntryPoints);

// Hands an object to the driver, which destroys it (first added first) on the host's TERMINATED.
// All calls on one thread, the one that added first.
void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object);

// The channel as a packet carrier; call on thread, where every event then arrives. The new
// transport is the driver's current one; the caller calls Start when ready.
std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& thread, NyLogV2::Log& log,
                                                                       VdiCommon::ILowLevelTransportEvents& events);

// Destroys the driver as the library's unloading does; for tests that start over.
void DestroyDriverInstanceForTest();

}  // namespace VMware::Client
