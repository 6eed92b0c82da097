#pragma once

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "PlatformMedia/AudioDevice.h"
#include "PlatformMedia/AudioDeviceVolumeInfo.h"
#include "NyLogV2/Log.h"
#include "Utils/IBasicInterface.h"
#include "Utils/IVirtualDestroy.h"
#include "iCore/ThreadContext.h"

namespace PlatformMedia {

// System volumes of devices named by their UI names; linear 0.0..1.0 (0.0 while muted).
class IAudioDeviceVolumeCtrl : public Utils::IBasicInterface {
public:
    using VolumeCallback = boost::function<void(const AudioDeviceVolumeInfo&)>;

    // An observer of the device's volume whose reports of changes made by others reach callback
    // through context, once per change; releasing the handle ends them, also those already
    // posted. Empty when none can be made.
    virtual std::shared_ptr<void> SubscribeVolume(const Utils::ThreadContext& context, AudioDeviceType type,
                                                  const std::wstring& uiName, const VolumeCallback& callback) = 0;
    // Negative on failure.
    virtual float GetVolume(AudioDeviceType type, const std::wstring& uiName) = 0;
    virtual bool SetVolume(AudioDeviceType type, const std::wstring& uiName, float volume) = 0;
    // The microphone's boost level; negative on failure.
    virtual float GetSystemBoost(AudioDeviceType type, const std::wstring& uiName) = 0;
    // Other sounds of the machine are ducked while the result lives; empty when that cannot be
    // done (the failure is logged on log).
    virtual std::shared_ptr<Utils::IVirtualDestroy> CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                          const std::wstring& uiName) = 0;
};

// Tells the engine, on its own thread, that the system's devices changed, and lists them.
class IAudioDeviceWatcher : public Utils::IBasicInterface {
public:
    virtual AudioDeviceList GetDevices(AudioDeviceType type) const = 0;
};

}  // namespace PlatformMedia
