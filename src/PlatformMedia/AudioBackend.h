#pragma once

namespace PlatformMediaImpl {

enum class AudioBackend { None, Pulse, Virtual };

// The process's device layer, read once from VX_AUDIO_BACKEND: "pulse", "virtual", "none", or
// "auto" (also when unset): the sound server when one is ready within 1000 ms, else the virtual
// devices. The media library's own driver is told the same choice, so that both name the same
// devices.
AudioBackend ChosenAudioBackend();

}  // namespace PlatformMediaImpl
