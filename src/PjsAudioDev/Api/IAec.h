#pragma once

#include "NyDsp/RawFrame.h"
#include "Utils/IBasicInterface.h"

namespace PjsAudioDev {

// The echo canceller of one audio stream. The playback callback hands it each frame about to be
// played, the capture callback each captured frame; both frames hold SamplesPerFrame() samples at
// GetFreq() Hz. Both frame calls may come from the device thread(s); implementations serialise them.
class IAec : public Utils::IBasicInterface {
public:
    // The far-end reference; a variant may rewrite the frame with its speaker-path output.
    virtual bool ProcessSpkFrame(NyDsp::RawFrame<short>& frame) = 0;
    // Replaces the near-end frame by the echo-cancelled signal; false: the frame was left as it was.
    virtual bool ProcessMicFrame(NyDsp::RawFrame<short>& frame) = 0;
    virtual unsigned SamplesPerFrame() const = 0;
    virtual unsigned GetFreq() const = 0;
    // How often the canceller restarted itself; a change starts new recorder files.
    virtual int ResetCount() const = 0;
};

}  // namespace PjsAudioDev
