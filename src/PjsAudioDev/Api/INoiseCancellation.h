#pragma once

#include "NyDsp/RawFrame.h"
#include "Utils/IBasicInterface.h"

namespace PjsAudioDev {

// Stationary-noise suppression of the captured signal, in place. Start, Stop and ProcessFrame may
// come from different threads; each is atomic with respect to the others.
class INoiseCancellation : public Utils::IBasicInterface {
public:
    // Makes the suppressor's state; false when it could not be made. A second Start without Stop
    // is a failed assertion ("!m_state").
    virtual bool Start() = 0;
    // Leaves the frame untouched while there is no state; a frame of another length than the one
    // the suppressor was made for is a failed assertion.
    virtual void ProcessFrame(NyDsp::RawFrame<short>& frame) = 0;
    // Forgets the state; a no-op without one.
    virtual void Stop() = 0;
};

}  // namespace PjsAudioDev
