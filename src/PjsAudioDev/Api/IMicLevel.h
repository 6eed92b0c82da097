#pragma once

#include "NyDsp/RawFrame.h"
#include "Utils/IBasicInterface.h"

namespace PjsAudioDev {

// Microphone level tracking and gain steering of one stream; sees every captured frame before
// echo cancellation and never changes it. Capture callback thread only.
class IMicLevel : public Utils::IBasicInterface {
public:
    // frameNumber: the stream's count of captured frames, this one included.
    virtual void ProcessFrame(int frameNumber, NyDsp::RawFrame<short> frame) = 0;
    // True while gain control acts (its minimum level is above 0).
    virtual bool IsActive() const = 0;
};

}  // namespace PjsAudioDev
