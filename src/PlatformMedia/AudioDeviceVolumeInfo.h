#pragma once

#include <string>

#include "PlatformMedia/AudioDevice.h"

namespace PlatformMedia {

// One volume change of an observed device, as its observer reports it.
struct AudioDeviceVolumeInfo {
    AudioDeviceType m_type = AudioDeviceType::Unknown;  // the type given at subscription
    std::wstring m_deviceId;                            // the id the device's name resolved to
    float m_volume = 0.0f;                              // 0.0 .. 1.0; 0.0 while muted
};

}  // namespace PlatformMedia
