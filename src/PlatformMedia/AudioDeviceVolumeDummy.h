#pragma once

#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"

namespace PlatformMedia {

// The device volume where no system device layer exists: no observers, no ducking, reads give -1.0,
// sets fail.
class AudioDeviceVolumeDummy final : public IAudioDeviceVolumeCtrl {
public:
    std::shared_ptr<void> SubscribeVolume(const Utils::ThreadContext& context, AudioDeviceType type,
                                          const std::wstring& uiName, const VolumeCallback& callback) override;
    float GetVolume(AudioDeviceType type, const std::wstring& uiName) override;
    bool SetVolume(AudioDeviceType type, const std::wstring& uiName, float volume) override;
    float GetSystemBoost(AudioDeviceType type, const std::wstring& uiName) override;
    std::shared_ptr<Utils::IVirtualDestroy> CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                  const std::wstring& uiName) override;
};

}  // namespace PlatformMedia
