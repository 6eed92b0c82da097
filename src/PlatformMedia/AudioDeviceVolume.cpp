#include "PlatformMedia/AudioDeviceVolume.h"

#include "ESS/Throw.h"
#include "PlatformMedia/AudioBackend.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"

namespace PlatformMedia {

AudioDeviceVolume::AudioDeviceVolume()
{
    if (!IsSupported())
        ESS_THROW(Err, "Not supported on this platform");
    m_manager = PlatformMediaImpl::CreateAudioDeviceManager(false);
}

AudioDeviceVolume::AudioDeviceVolume(std::shared_ptr<PlatformMediaImpl::AudioDeviceManagerImplBase> manager)
    : m_manager(std::move(manager))
{
}

AudioDeviceVolume::~AudioDeviceVolume() = default;

bool AudioDeviceVolume::IsSupported()
{
    return PlatformMediaImpl::ChosenAudioBackend() != PlatformMediaImpl::AudioBackend::None;
}

std::shared_ptr<void> AudioDeviceVolume::SubscribeVolume(const Utils::ThreadContext& context, AudioDeviceType type,
                                                         const std::wstring& uiName, const VolumeCallback& callback)
{
    return m_manager->SubscribeVolume(context, type, uiName, callback);
}

float AudioDeviceVolume::GetVolume(AudioDeviceType type, const std::wstring& uiName)
{
    return m_manager->GetVolume(type, uiName);
}

bool AudioDeviceVolume::SetVolume(AudioDeviceType type, const std::wstring& uiName, float volume)
{
    return m_manager->SetVolume(type, uiName, volume);
}

float AudioDeviceVolume::GetSystemBoost(AudioDeviceType type, const std::wstring& uiName)
{
    return m_manager->GetSystemBoost(type, uiName);
}

std::shared_ptr<Utils::IVirtualDestroy> AudioDeviceVolume::CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                                const std::wstring& uiName)
{
    return m_manager->CreateMuteOtherSounds(log, uiName);
}

}  // namespace PlatformMedia
