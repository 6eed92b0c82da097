#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VxProtocol/Message.h"

namespace VoxmereControl {

// The volume of one device: a request (id 9) that sets it, and the engine's report (id 4) of a
// change.
struct DevVolume : VxProtocol::Message {
    // 1 a speaker, 2 a microphone.
    std::int32_t m_deviceType = 0;
    std::wstring m_deviceName;
    float m_deviceVolume = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

}  // namespace VoxmereControl
