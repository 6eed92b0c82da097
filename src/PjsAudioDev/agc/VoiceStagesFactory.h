#pragma once

#include "PjsAudioDev/Api/VoiceStages.h"

namespace PjsAudioDev {

// The voice stages the program hands to the audio driver: the WebRTC and SBACP cancellers, the
// level stage and the noise suppressor.
VoiceStages MakeVoiceStages();

}  // namespace PjsAudioDev
