#pragma once

#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"

namespace PlatformMedia {

// The device volume where no system device layer exists: no observers, reads give -1.0, sets fail.
class AudioDeviceVolumeDummy final : public IAudioDeviceVolumeCtrl {
public:
    std::shared_ptr<void> SubscribeVolume(const Utils::ThreadContext& context, AudioDeviceType type,
                                          const std::wstring& uiName, const VolumeCallback& callback) override;
    float GetVolume(AudioDeviceType type, const std::wstring& uiName) override;
    bool SetVolume(AudioDeviceType type, const std::wstring& uiName, float volume) override;
};

}  // namespace PlatformMedia
