#pragma once

#include <string>

namespace PlatformMedia {

// One change of the system's device set, as the device layer reports it.
struct AudioDeviceEvent {
    enum Type : int { Unknown = 0, Activated = 1, Disconnected = 2, DefaultChanged = 3 };

    Type m_type = Unknown;
    std::wstring m_deviceId;  // empty when the system named none

    // "Event: <kind>; DeviceID: <id>".
    std::wstring ToString() const;
};

}  // namespace PlatformMedia
