#include "PlatformMedia/AudioDevice.h"

namespace PlatformMedia {

std::wstring AudioDevice::ToString() const
{
    const wchar_t* type = m_type == AudioDeviceType::Speakers     ? L"Speakers"
                          : m_type == AudioDeviceType::Microphone ? L"Microphone"
                                                                  : L"Unknown";
    return std::wstring(type) + L" '" + m_name + L"' id '" + m_id + L"'" + (m_default ? L" default" : L"");
}

}  // namespace PlatformMedia
