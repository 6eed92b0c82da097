#pragma once

#include <memory>
#include <optional>
#include <string>

#include "NyLogV2/Log.h"
#include "PjsAudioDev/Api/IMicLevel.h"
#include "PjsAudioDev/Api/VoiceStages.h"

namespace AppUtils {
class AppConfig;
}

namespace PjsAudioDev {

// Gain steering and level tracking of one stream's microphone. Steering: while gain control is
// active (profile: AGC and AEC on, a call, a delay limit above 0) each step of the gain decider
// goes to the correction function as (+5, +1, -1, -5 percent, minimum level). Tracking: while the
// profile asks for it, the peaks of 15-frame intervals are smoothed and every 5th frame the level
// in percent of full scale goes to the profile's microphone-level notification. The switches are
// re-read every 10 frames. Capture thread only.
class MicLevel final : public IMicLevel {
public:
    // config: where the gain decider finds "AgcFramePowerType"; null when there is none.
    MicLevel(const NyLogV2::Log& log, unsigned clockRate, VoiceStages::ProfileAccessor profile,
             VoiceStages::CorrectMicGain correct, const AppUtils::AppConfig* config);
    ~MicLevel() override;

    void ProcessFrame(int frameNumber, NyDsp::RawFrame<short> frame) override;
    bool IsActive() const override;

    // The sample of largest magnitude, with its sign (the first of equals); asserts "frame.IsValid()".
    static int IntervalMaxValueFromFrame(NyDsp::RawFrame<short> frame);
    // Frame number n as seconds of 20 ms frames: "SS.mmm", seconds padded to two digits.
    static std::string TimeLabel(int n);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// The stream's level stage, reading "AgcFramePowerType" from the process's configuration when it exists.
std::unique_ptr<IMicLevel> CreateMicLevel(const NyLogV2::Log& log, unsigned clockRate,
                                          VoiceStages::ProfileAccessor profile, VoiceStages::CorrectMicGain correct);

}  // namespace PjsAudioDev
