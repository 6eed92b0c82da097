#pragma once

#include <string>
#include <vector>

namespace PlatformMedia {

enum class AudioDeviceType : int { Unknown = 0, Speakers = 1, Microphone = 2, Any = 3 };

// One system audio endpoint.
struct AudioDevice {
    AudioDeviceType m_type = AudioDeviceType::Unknown;
    std::wstring m_id;
    std::wstring m_name;    // friendly name
    std::wstring m_uiName;  // the name the controller uses (the friendly name)
    bool m_default = false;

    // "<type> '<name>' id '<id>'" and " default" for the default device.
    std::wstring ToString() const;
};

using AudioDeviceList = std::vector<AudioDevice>;

}  // namespace PlatformMedia
