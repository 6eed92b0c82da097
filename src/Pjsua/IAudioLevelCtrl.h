#pragma once

#include <cstdint>

#include "Utils/IBasicInterface.h"

namespace Pjsua {

// The microphone's system level as the audio driver steers it. SetMicLevel and CorrectMicGain
// may be called from the driver's threads; GetMicLevel only on the implementation's thread.
class IAudioLevelCtrl : public Utils::IBasicInterface {
public:
    virtual std::int32_t MaxGainPercent() const = 0;
    virtual void Reserved1(std::int32_t value) = 0;
    virtual void Reserved2(std::int32_t value) = 0;
    virtual std::int32_t GetMicLevel() = 0;
    virtual void SetMicLevel(std::int32_t level) = 0;
    virtual void Reserved3(std::int32_t value) = 0;
    virtual void CorrectMicGain(std::int32_t delta, std::int32_t minLevel) = 0;
};

}  // namespace Pjsua
