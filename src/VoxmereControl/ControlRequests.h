#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Utils/ByteArray.h"
#include "VoxmereControl/AudioDevice.h"
#include "VoxmereControl/DevVolume.h"
#include "VxProtocol/Message.h"

// The requests the controller sends to the engine, in request-list order (the comment gives the
// command id). Plain records; their field order is the wire order.
namespace VoxmereControl {

// 0: start an RTP audio stream from an SDP pair.
struct StreamStartData : VxProtocol::Message {
    // The key by which StreamStopData and DtmfData name the stream later.
    std::string m_name;
    std::string m_localSdp;
    std::string m_remoteSdp;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 1: stop a stream.
struct StreamStopData : VxProtocol::Message {
    std::string m_name;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 2: the global microphone state.
struct GlobalState : VxProtocol::Message {
    bool m_muted = false;
    // (Spelled as the peer spells it: the name shows in log texts.)
    bool m_micTrackiinkEnabled = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 3: send DTMF digits in a stream.
struct DtmfData : VxProtocol::Message {
    std::string m_streamName;
    std::string m_digits;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 4: play DTMF tones locally.
struct DtmfPlayer : VxProtocol::Message {
    // Comes back as m_sender of the completion event.
    std::string m_name;
    std::string m_dtmf;
    // The completion is then reported as DtmfOffsPlayCompleted.
    bool m_withOffset = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 5: start or stop DTMF detection.
struct DtmfDetector : VxProtocol::Message {
    // Comes back as m_sender of the DtmfDetected events.
    std::string m_name;
    bool m_start = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 6: select the microphone and the speaker.
struct SetAudioDeviceRequest : VxProtocol::Message {
    AudioDevice m_microphone;
    AudioDevice m_speaker;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 7: digital level of the speaker side, percent.
struct SetSpkDigitalLevel : VxProtocol::Message {
    std::int32_t m_level = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 8: digital level of the microphone side, percent.
struct SetMicDigitalLevel : VxProtocol::Message {
    std::int32_t m_level = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 9: DevVolume (DevVolume.h).

// 10: microphone level tracking on or off.
struct MicLevelTrackingEnable : VxProtocol::Message {
    bool m_enable = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 11: the automatic gain control on or off.
struct AgcCtrl : VxProtocol::Message {
    bool m_enable = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 12: play the stored test sound on the speaker.
struct TestAudioDev : VxProtocol::Message {
    // Carries nothing; the engine ignores its value.
    bool _ = false;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

// 13: the test sound, the content of an MP3 file.
struct SpkMp3Binary : VxProtocol::Message {
    Utils::ByteArray m_data;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override;
};

}  // namespace VoxmereControl
