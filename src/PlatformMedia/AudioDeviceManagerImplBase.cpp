#include "PlatformMedia/AudioDeviceManagerImplBase.h"

#include <algorithm>
#include <string_view>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/StringUtils.h"

namespace PlatformMediaImpl {

AudioDeviceList AudioDeviceManagerImplBase::GetDevices(AudioDeviceType)
{
    return {};
}

float AudioDeviceManagerImplBase::GetSystemBoostById(AudioDeviceType, const std::wstring&)
{
    return -1.0f;
}

float AudioDeviceManagerImplBase::GetVolumeById(AudioDeviceType, const std::wstring&)
{
    return -1.0f;
}

bool AudioDeviceManagerImplBase::SetVolumeById(AudioDeviceType, const std::wstring&, float)
{
    return false;
}

std::shared_ptr<void> AudioDeviceManagerImplBase::SubscribeVolumeById(const Utils::ThreadContext&, AudioDeviceType,
                                                                      const std::wstring&, const VolumeCallback&)
{
    return {};
}

std::shared_ptr<Utils::IVirtualDestroy> AudioDeviceManagerImplBase::CreateMuteOtherSounds(NyLogV2::Log&,
                                                                                          const std::wstring&)
{
    return {};
}

Utils::NotificationHandle AudioDeviceManagerImplBase::Subscribe(const EventFn& fn)
{
    ESS_ASSERT(m_changeNotification && "Instance does not support device change");
    return m_events.Subscribe(fn);
}

std::wstring AudioDeviceManagerImplBase::GetDeviceId(AudioDeviceType type, const std::wstring& name)
{
    const std::size_t n = std::min(name.size(), kLookupChars);
    for (const AudioDevice& dev : GetDevices(type)) {
        if (Utils::StartsWith(dev.m_uiName, std::wstring_view(name).substr(0, n)))
            return dev.m_id;
    }
    ESS_THROW(AudioDeviceError, "AudioDeviceError");
}

float AudioDeviceManagerImplBase::GetVolume(AudioDeviceType type, const std::wstring& name)
{
    try {
        return GetVolumeById(type, GetDeviceId(type, name));
    } catch (const std::exception&) {
        return -1.0f;
    }
}

bool AudioDeviceManagerImplBase::SetVolume(AudioDeviceType type, const std::wstring& name, float level)
{
    level = std::clamp(level, 0.0f, 1.0f);
    try {
        return SetVolumeById(type, GetDeviceId(type, name), level);
    } catch (const std::exception&) {
        return false;
    }
}

float AudioDeviceManagerImplBase::GetSystemBoost(AudioDeviceType type, const std::wstring& name)
{
    try {
        return GetSystemBoostById(type, GetDeviceId(type, name));
    } catch (const std::exception&) {
        return -1.0f;
    }
}

std::shared_ptr<void> AudioDeviceManagerImplBase::SubscribeVolume(const Utils::ThreadContext& context,
                                                                  AudioDeviceType type, const std::wstring& name,
                                                                  const VolumeCallback& callback)
{
    try {
        return SubscribeVolumeById(context, type, GetDeviceId(type, name), callback);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace PlatformMediaImpl
