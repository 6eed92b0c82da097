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

    // "Type: <type>; Name: `<name>` DeviceId: <id>; Default: YES" ("no" for another device).
    std::wstring ToString() const;
    // "Unknown", "Speakers", "Microphone" or "Any"; ESS::NoReturnException for another value.
    static std::wstring ToString(AudioDeviceType type);
};

using AudioDeviceList = std::vector<AudioDevice>;

}  // namespace PlatformMedia
