#pragma once

#include <memory>

#include "ESS/Exception.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"

namespace PlatformMediaImpl {
class AudioDeviceManagerImplBase;
}

namespace PlatformMedia {

// The system volume of devices named as the media library names them, over a device manager
// without change notification. Failures give -1.0, false or empty results.
class AudioDeviceVolume final : public IAudioDeviceVolumeCtrl {
public:
    class Err : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Err "Not supported on this platform" without a device layer; the layer's AudioDeviceError
    // leaves as it is.
    AudioDeviceVolume();
    // For tests: a given manager.
    explicit AudioDeviceVolume(std::shared_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> manager);
    ~AudioDeviceVolume() override;

    static bool IsSupported();

    std::shared_ptr<void> SubscribeVolume(const Utils::ThreadContext& context, AudioDeviceType type,
                                          const std::wstring& uiName, const VolumeCallback& callback) override;
    float GetVolume(AudioDeviceType type, const std::wstring& uiName) override;
    bool SetVolume(AudioDeviceType type, const std::wstring& uiName, float volume) override;
    float GetSystemBoost(AudioDeviceType type, const std::wstring& uiName) override;
    std::shared_ptr<Utils::IVirtualDestroy> CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                  const std::wstring& uiName) override;

private:
    std::shared_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> m_manager;
};

}  // namespace PlatformMedia
