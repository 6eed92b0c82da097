#include "PlatformMedia/AudioDeviceEvent.h"

#include "ESS/Assert.h"

namespace PlatformMedia {

std::wstring AudioDeviceEvent::ToString() const
{
    const wchar_t* kind = nullptr;
    switch (m_type) {
    case Unknown: kind = L"Unknown"; break;
    case Activated: kind = L"Activated"; break;
    case Disconnected: kind = L"Disconnected"; break;
    case DefaultChanged: kind = L"DefaultChanged"; break;
    }
    ESS_ASSERT(kind != nullptr && "false");
    return std::wstring(L"Event: ") + kind + L"; DeviceID: " + m_deviceId;
}

}  // namespace PlatformMedia
