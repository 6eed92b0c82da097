#pragma once

#include <memory>

#include "PjsAudioDev/Api/INoiseCancellation.h"

namespace PjsAudioDev {

// speexdsp's preprocessor with only its denoiser on, for frames of samplesPerFrame at clockRate.
// Made without state: frames pass untouched until Start.
std::unique_ptr<INoiseCancellation> CreateNoiseCancellation(unsigned samplesPerFrame, unsigned clockRate);

}  // namespace PjsAudioDev
