// The speaker (RX) path: high-pass, level and noise tracking, RX loss with its per-frame history,
// volume and a peak limiter with 4 ms look-ahead. Samples are floats on the 16-bit scale, frames
// 160 samples. The core runs it once per played frame.
#pragma once

#include <stdint.h>

// Peak of the last frames: holds a new maximum for five frames, then decays toward the frame peak.
struct C_PeakMeter {
    float m_coef;
    int32_t m_hold;
    float m_peak;

    void Construct();
    void Reset();
    void Update(const float* frame);
};

struct C_RxNoiseEstimator {
    float m_fast, m_slow, m_floor, m_candidate;
    int32_t m_stationary, m_run;
    float m_fastFall, m_fastRise, m_slowFall, m_slowRise, m_floorFall, m_noiseSlow, m_noiseFast;
    float m_noise;

    void Construct();
    void Reset();
    void Update(float level);
};

struct C_RunningMin {
    float m_min, m_candidate;
    int32_t m_counter;
    int32_t m_window; // frames, 0 = off

    void Reset();
    float Update(float value);
};

class C_RxPath {
public:
    enum { kHistory = 192, kLookAhead = 64, kFrame = 160 };

    void Construct();
    void Restart();

    // High-pass, level, noise, activity, loss history and limiter from in into out; `force`
    // lets the RX loss act even while the far end is active. The loss gain of this frame must
    // be set (SetLossGain) first; it is recorded with the frame's activity.
    void Process(const float* in, float* out, bool force);

    void SetLossGain(float lossDb);
    void SetVolume(float db);
    float GetVolumeDb() const;
    float GetVolumeGain() const { return m_volume; }
    void SetHighPassMode(int32_t mode);
    int32_t GetHighPassMode() const { return m_hpMode; }
    float GetHighPassCutoff() const;
    void SetLossMargin(float db);
    float GetLossMargin() const { return m_lossMargin; }
    void SetHoldTimeMs(int32_t ms);
    int32_t GetHoldTimeMs() const { return m_holdTime * 10; }

    // For the TX path: the loss (dB) and the activity recorded d samples ago; d within 0..30720.
    float GetLossAtDelay(int32_t d);
    bool GetActivityAtDelay(int32_t d) const;

    float GetLevel() const { return m_level; }
    float GetNoise() const { return m_noiseEst.m_noise; }
    float GetPeak() const { return m_peakMeter.m_peak; }
    bool GetActivity() const { return m_activity; }
    float GetLossGain() const { return m_lossGain; }
    float GetLossRunMin() const { return m_lossRunMin.m_min; }
    float GetLimiterGain() const { return m_limiterGain; }
    float GetOutputGain() const { return m_outGain; }

private:
    int32_t HistoryIndex(int32_t d) const;

    float m_hp[4];
    int32_t m_hpMode;
    float m_lvPrevIn, m_lvPrevY;
    float m_level;
    C_RxNoiseEstimator m_noiseEst;
    C_RunningMin m_lossRunMin;
    C_PeakMeter m_peakMeter;
    float m_gainCoef;
    float m_lookAhead[kLookAhead + kFrame];
    float m_outGain;
    bool m_activity;
    int32_t m_holdCounter;
    int32_t m_holdTime;
    float m_limiterLevel;
    float m_limiterGain;
    float m_volume;
    float m_lossGain;
    float m_lossHistory[kHistory];
    uint8_t m_activityHistory[kHistory];
    int32_t m_historyPos;
    float m_lossMargin;
};

// 20 log10 with the argument clamped to 1e-6..1e6, and 10 log10 clamped to 1e-12..1e12.
float SBACP_AmpDb(float x);
float SBACP_PowDb(float x);
// States this small are set to zero so that silence never leaves denormals behind.
inline float SBACP_Flush(float x)
{
    return (x < 1e-15f && x > -1e-15f) ? 0.0f : x;
}
