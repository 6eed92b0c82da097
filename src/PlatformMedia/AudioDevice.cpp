#include "PlatformMedia/AudioDevice.h"

#include "ESS/NoReturnException.h"

namespace PlatformMedia {

std::wstring AudioDevice::ToString() const
{
    return L"Type: " + ToString(m_type) + L"; Name: `" + m_name + L"` DeviceId: " + m_id + L"; Default: " +
           (m_default ? L"YES" : L"no");
}

std::wstring AudioDevice::ToString(AudioDeviceType type)
{
    switch (type) {
    case AudioDeviceType::Unknown: return L"Unknown";
    case AudioDeviceType::Speakers: return L"Speakers";
    case AudioDeviceType::Microphone: return L"Microphone";
    case AudioDeviceType::Any: return L"Any";
    }
    ESS_NO_RETURN();
}

}  // namespace PlatformMedia
