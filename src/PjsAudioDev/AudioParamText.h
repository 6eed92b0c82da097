#pragma once

#include <string>

#include <pjmedia-audiodev/audiodev.h>

namespace PjsAudioDev {

// The record's fields as "bps=16 ch=1 clockRate=48000 ... Sample/frame=480".
std::string AudioParamText(const pjmedia_aud_param& param);

// The status's text with every UTF-16 unit cut to its low byte.
std::string ErrorDescNarrow(int status);

}  // namespace PjsAudioDev
