#pragma once

#include <memory>

#include "NyLogV2/Log.h"
#include "PjsAudioDev/Api/IAec.h"

namespace PjsAudioDev {

// The WebRTC AEC3 canceller on mono 10 ms frames at 16000, 32000 or 48000 Hz. The speaker frame
// only feeds the render analysis and is played unchanged; the canceller finds the echo delay
// itself and never restarts (ResetCount is 0). A rate outside the three, or samplesPerFrame other
// than the 10 ms frame, is a failed assertion.
std::unique_ptr<IAec> CreateWebRTCAec2(const NyLogV2::Log& log, unsigned samplesPerFrame, unsigned clockRate);

}  // namespace PjsAudioDev
