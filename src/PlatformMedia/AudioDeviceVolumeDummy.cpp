#include "PlatformMedia/AudioDeviceVolumeDummy.h"

namespace PlatformMedia {

std::shared_ptr<void> AudioDeviceVolumeDummy::SubscribeVolume(const Utils::ThreadContext&, AudioDeviceType,
                                                              const std::wstring&, const VolumeCallback&)
{
    return {};
}

float AudioDeviceVolumeDummy::GetVolume(AudioDeviceType, const std::wstring&)
{
    return -1.0f;
}

bool AudioDeviceVolumeDummy::SetVolume(AudioDeviceType, const std::wstring&, float)
{
    return false;
}

float AudioDeviceVolumeDummy::GetSystemBoost(AudioDeviceType, const std::wstring&)
{
    return -1.0f;
}

std::shared_ptr<Utils::IVirtualDestroy> AudioDeviceVolumeDummy::CreateMuteOtherSounds(NyLogV2::Log&,
                                                                                     const std::wstring&)
{
    return {};
}

}  // namespace PlatformMedia
