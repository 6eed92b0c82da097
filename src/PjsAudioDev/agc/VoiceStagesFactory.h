#pragma once

#include "PjsAudioDev/Api/VoiceStages.h"

namespace PjsAudioDev {

// The voice stages the program hands to the audio driver: the WebRTC canceller (also in place of
// SBACP, with a Warning), the level stage and the noise suppressor.
VoiceStages MakeVoiceStages();

}  // namespace PjsAudioDev
