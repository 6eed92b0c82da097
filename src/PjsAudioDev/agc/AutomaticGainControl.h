#pragma once

#include <memory>

#include "NyLogV2/Log.h"

namespace AppUtils {
class AppConfig;
}

namespace PjsAudioDev::Agc {

enum tagGainStep : int { gsNone = 0, gsUp = 1, gsUpFast = 2, gsDown = -1, gsDownFast = -2 };

// The power of one frame: the mean of the squared 16-bit samples (full scale 2^30).
class IFramePower {
public:
    // writeBack: the measure may replace the samples by its filtered signal.
    virtual float Power(short* samples, unsigned count, bool writeBack) = 0;
    virtual ~IFramePower() = default;
};

// Plain mean of squares, no state.
class Classic final : public IFramePower {
public:
    float Power(short* samples, unsigned count, bool writeBack) override;
};

// Mean of squares after a DC-blocking filter whose state runs from frame to frame.
class DCRemoval final : public IFramePower {
public:
    float Power(short* samples, unsigned count, bool writeBack) override;

private:
    float m_y = 0;
    float m_xPrev = 0;
};

// Decides frame by frame whether the microphone's device level should go up or down: smoothed
// speech peak against fixed thresholds, a decision every 11th frame, at most one step up per
// stretch of speech. Never changes the samples. Capture thread only, no lock.
class AutomaticGainControl {
public:
    // The measure comes from the raw key "AgcFramePowerType" of config ("0" Classic, "1" DC
    // removal); without config, key or a usable value: DC removal on Windows, Classic elsewhere.
    AutomaticGainControl(const NyLogV2::Log& log, unsigned sampleRate, const AppUtils::AppConfig* config);

    // One captured frame of sampleRate / 100 samples (else a failed assertion "nSamples == m_frameSize").
    tagGainStep Process(short* samples, unsigned nSamples);

private:
    std::unique_ptr<IFramePower> m_framePower;
    float m_fastPower = 0;
    float m_fastCoeff;
    float m_peakCoeff;
    float m_peakPower = 0;
    int m_peakHold = 0;
    float m_slowPower = 0;
    float m_slowCoeff;
    float m_floorPower;
    float m_floorCandidate;
    int m_floorCount = 0;
    float m_noiseCoeff;
    float m_noisePower;
    unsigned m_speechCount = 0;
    unsigned m_silenceCount = 0;
    int m_frameCount = 0;
    bool m_allowUp = true;
    unsigned m_frameSize;
    NyLogV2::Log m_log;
};

}  // namespace PjsAudioDev::Agc
