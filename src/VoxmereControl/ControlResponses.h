#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VoxmereControl/AudioDevice.h"
#include "VoxmereControl/ClientEventType.h"
#include "VoxmereControl/DevVolume.h"
#include "VxProtocol/Message.h"

// The messages the engine sends to the controller, in response-list order (the comment gives the
// command id).
namespace VoxmereControl {

// 0: an error text (nothing in the engine sends it).
struct Error : VxProtocol::Message {
    std::wstring m_err;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 1: sent when the control connection comes up.
struct ClientInfo : VxProtocol::Message {
    // JSON description of the engine and the machine.
    std::wstring m_jsonInfo;
    // The engine already holds a stored test sound.
    bool m_ringtonExists = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 2: an event of a DTMF player or detector.
struct ClientEvent : VxProtocol::Message {
    // The name from the DtmfPlayer or DtmfDetector request.
    std::string m_sender;
    ClientEventType m_type;
    // The detected digits for DtmfDetected; empty otherwise.
    std::vector<std::string> m_data;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 3: the device lists.
struct AudioDeviceListUpdate : VxProtocol::Message {
    AudioDeviceList m_speakers;
    AudioDeviceList m_microphones;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 4: DevVolume (DevVolume.h).

// 5: the current microphone level; quiet (never logged by the packet layer).
struct MicLevelTracking : VxProtocol::Message {
    std::int32_t m_level = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

}  // namespace VoxmereControl
