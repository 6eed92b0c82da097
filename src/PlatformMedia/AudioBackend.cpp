#include "PlatformMedia/AudioBackend.h"

#include <cstdlib>
#include <cstring>

#include <pjmedia-audiodev/vxsnd_dev.h>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/StandardTags.h"
#include "PlatformMedia/PulseDeviceManager.h"

namespace PlatformMediaImpl {

namespace {

constexpr unsigned kProbeMs = 1000;

AudioBackend Choose()
{
    const char* env = std::getenv("VX_AUDIO_BACKEND");
    const std::string name = env != nullptr ? env : "";
    AudioBackend backend = AudioBackend::Virtual;
    if (name == "pulse")
        backend = AudioBackend::Pulse;
    else if (name == "none")
        backend = AudioBackend::None;
    else if (name != "virtual" && PulseDeviceManager::Reachable({}, kProbeMs))
        backend = AudioBackend::Pulse;
    else if (name != "virtual") {
        // Without a server the virtual devices are the expected choice, not an error.
        NyLogV2::Log(NyLogV2::LogRoot::RootLog(), "AudioBackend")
            .Add(NyLogV2::TagInfo, "No sound server ready within {} ms: the audio devices are virtual", kProbeMs);
    }
    // The media library's driver follows.
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    cfg.mode = backend == AudioBackend::Pulse     ? PJSUB_VXSND_PULSE
               : backend == AudioBackend::Virtual ? PJSUB_VXSND_VIRTUAL
                                                  : PJSUB_VXSND_NONE;
    pjsub_vxsnd_configure(&cfg);
    return backend;
}

}  // namespace

AudioBackend ChosenAudioBackend()
{
    static const AudioBackend backend = Choose();
    return backend;
}

}  // namespace PlatformMediaImpl
