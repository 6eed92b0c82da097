#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"
#include "Utils/IVirtualDestroy.h"
#include "VdiVoxmere/MediaTypes.h"
#include "VoxmereControl/TransportArg.h"
#include "iCore/MsgThread.h"

namespace VdiVoxmere {

// The parts of the engine that the program brings from the layers above it; an empty maker means
// that part is absent (no device layer: the stand-in volume and no change notification).
struct EngineServices {
    MediaFactories m_media;
    boost::function<std::unique_ptr<PlatformMedia::IAudioDeviceVolumeCtrl>()> m_volume;
    // A watcher that calls onChange on thread after the system's devices changed.
    boost::function<std::unique_ptr<PlatformMedia::IAudioDeviceWatcher>(
        NyLogV2::Log& parentLog, iCore::MsgThread& thread, const boost::function<void()>& onChange)>
        m_watcher;
    // The configuration key "VxcRemoteServer" ("host:port") when present; it wins over the
    // transport argument's address.
    std::optional<std::string> m_configuredServer;
};

// Makes the engine object on the calling message thread, which owns it from then on and deletes
// it when it ends. It watches the parent process ppid, connects to the controller through arg and
// executes the controller's commands; selfDestroy (VDI mode "NonActive") ends the thread directly
// at the delayed exit instead of through the wait loop.
Utils::IVirtualDestroy* CreateVoxmere(const VoxmereControl::TransportArg& arg, std::int64_t ppid, bool selfDestroy,
                                      const EngineServices& services = {});

}  // namespace VdiVoxmere
