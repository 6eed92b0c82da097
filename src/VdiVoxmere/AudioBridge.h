#pragma once

#include <memory>
#include <vector>

#include "ESS/InternalException.h"
#include "PjShared/EndptPool.h"
#include "VdiVoxmere/MediaTypes.h"
#include "Utils/SafeRefServer.h"

struct pjmedia_conf;
struct pjmedia_snd_port;

namespace PjShared {
struct PjMediaHandling;
}

namespace VdiVoxmere {

// A failed media library call of the bridge, with the library's error text.
using PjMediaHandlingError = ESS::InternalException<PjShared::PjMediaHandling>;

// The number of capture channels of every device the media library knows.
unsigned MicCount();

// One sound port on the driver's devices (10 ms frames, mono, the rate the driver gives) and one
// conference of 16 slots hanging on it; the sound card is slot 0. Library failures of creation,
// additions and the microphone level raise PjMediaHandlingError.
class AudioBridge final : public Utils::SafeRefServer, public IAudioBridge {
public:
    AudioBridge(pjmedia_endpt* endpt, const PjsAudioDev::DriverInformation& info);
    ~AudioBridge() override;
    AudioBridge(const AudioBridge&) = delete;
    AudioBridge& operator=(const AudioBridge&) = delete;

    void SetMicLevel(float level) override;
    int AddPort(pjmedia_port& port, PjShared::PjPortConnectionRule rule) override;
    void RemovePort(int slot) override;
    Utils::SafeRef<IAudioBridge> GetRef() override { return Utils::SafeRef<IAudioBridge>(this, this); }

    bool HasCapture() const { return m_hasCapture; }
    pjmedia_conf* Conf() const;
    unsigned ClockRate() const;
    unsigned SamplesPerFrame() const;

    class PjSndPort;
    class PjConf;

private:
    bool m_hasCapture;
    PjShared::EndptPool m_pool;
    std::unique_ptr<PjSndPort> m_sndPort;
    std::unique_ptr<PjConf> m_conf;
};

}  // namespace VdiVoxmere
