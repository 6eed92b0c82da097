#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VxProtocol/Message.h"

namespace VoxmereControl {

// One audio device, nested in device requests and lists.
struct AudioDevice : VxProtocol::Message {
    // The device's name in the media library.
    std::wstring m_pjName;
    // The name the operating system shows.
    std::wstring m_uiName;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// The devices of one direction.
struct AudioDeviceList : VxProtocol::Message {
    std::vector<AudioDevice> m_devices;
    // True for microphones, false for speakers.
    bool m_input = false;
    // Position of the system's default device in m_devices, or -1.
    std::int32_t m_default = -1;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

}  // namespace VoxmereControl
