#pragma once

#include <memory>

#include "Platform/WinImpl/Win32/SafeCOM.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"
#include "PlatformMedia/VolumeObserverSet.h"

namespace PlatformMediaImpl {

// The device layer on the process's virtual devices (VirtualAudioSet), where no sound server
// runs. Change events and volume reports come from the thread that made the change.
class VirtualDeviceManager final : public AudioDeviceManagerImplBase {
public:
    explicit VirtualDeviceManager(bool changeNotification);
    ~VirtualDeviceManager() override;

    AudioDeviceList GetDevices(AudioDeviceType type) override;
    float GetSystemBoostById(AudioDeviceType type, const std::wstring& id) override;
    float GetVolumeById(AudioDeviceType type, const std::wstring& id) override;
    bool SetVolumeById(AudioDeviceType type, const std::wstring& id, float level) override;
    std::shared_ptr<void> SubscribeVolumeById(const Utils::ThreadContext& context, AudioDeviceType type,
                                              const std::wstring& id, const VolumeCallback& callback) override;
    std::shared_ptr<Utils::IVirtualDestroy> CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                  const std::wstring& name) override;

private:
    // The apartment of the thread that made the manager, which must also end it.
    Win32::SafeCOM m_com{true};
    std::shared_ptr<VolumeObserverSet> m_observers = std::make_shared<VolumeObserverSet>();
    std::shared_ptr<void> m_listening;
};

}  // namespace PlatformMediaImpl
