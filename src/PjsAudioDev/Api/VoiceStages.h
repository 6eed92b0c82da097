#pragma once

#include <functional>
#include <memory>

#include "NyLogV2/Log.h"
#include "PjsAudioDev/Api/IAec.h"
#include "PjsAudioDev/Api/IMicLevel.h"
#include "PjsAudioDev/Api/INoiseCancellation.h"
#include "PjsAudioDev/PjDrvCtrlProfile.h"

namespace PjsAudioDev {

// The makers of a stream's voice stages, handed to the audio driver by the program. The stream
// calls them on its owner thread; the log is the stream's, the stages make their own child nodes.
struct VoiceStages {
    // Locks the driver profile while the returned pointer lives.
    using ProfileAccessor = std::function<DrvProfile::Ptr()>;
    // (delta percent, minimum level percent); may throw a standard exception.
    using CorrectMicGain = std::function<void(int delta, int minLevel)>;

    // The WebRTC canceller: 10 ms frames at 16000, 32000 or 48000 Hz.
    std::function<std::unique_ptr<IAec>(const NyLogV2::Log& log, unsigned samplesPerFrame, unsigned clockRate)>
        m_createWebRtcAec;
    // The SBACP canceller: 160-sample frames at 16000 Hz; maxDelaySamples is only logged.
    std::function<std::unique_ptr<IAec>(const NyLogV2::Log& log, unsigned samplesPerFrame, int maxDelaySamples,
                                        unsigned clockRate)>
        m_createSbacpAec;
    std::function<std::unique_ptr<IMicLevel>(const NyLogV2::Log& log, unsigned clockRate, ProfileAccessor profile,
                                             CorrectMicGain correct)>
        m_createMicLevel;
    std::function<std::unique_ptr<INoiseCancellation>(unsigned samplesPerFrame, unsigned clockRate)>
        m_createNoiseCancellation;
};

}  // namespace PjsAudioDev
