// Three units the post-filter drives once per frame: the speech (pitch) detector, the TX AGC that
// levels near-end speech to a reference and keeps transmitted noise below a limit, and the
// 19-band graphic equaliser curve. None of them touches the spectrum itself.
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

struct C_Equalizer {
    enum { kBands = 19, kBins = 160 };
    static const int32_t kEdge[kBands];
    static const float kDefaultDb[kBands];

    float m_gainDb[kBands];
    float m_curve[kBins];
    float m_ramp[kBins];

    void Construct();
    // Gains in dB, clamped to -12..+12 and stored back clamped.
    void SetCurve(const float* gainsDb);
};

struct C_TxAGC {
    float m_reference; // linear
    float m_target, m_limitNum, m_limitOffset, m_targetPower;
    float m_peakPower;
    int32_t m_peakHold;
    float m_speechPower;
    int32_t m_hold1, m_hold2;
    float m_gain, m_limiterGain, m_noiseGain, m_agcGain;
    float m_noiseLimit; // amplitude
    float m_peakSmooth, m_speechSmooth, m_decay;

    void Construct();
    void Reset();
    void SetReference(float db);
    void SetNoiseLimit(float db);
    void Update(float cleanPower, float noisePower, bool speech, bool echoOnly);
    float ReferenceDb() const;
    float NoiseLimitDb() const;
    float SpeechLevelDb() const;
};

class C_SpeechDetector {
public:
    enum { kBins = 160, kMinLag = 40, kMaxLag = 213 };

    C_SpeechDetector() = default;
    C_SpeechDetector(const C_SpeechDetector&) = delete;
    C_SpeechDetector& operator=(const C_SpeechDetector&) = delete;

    void Construct();
    void Reset();
    void Detect(const float* clean, bool voiced);

    float m_pitchPeriod; // samples, 0 when none
    int32_t m_hold;
    bool m_speechDetect;

private:
    float PeakPick(float a, float b, float previous) const;

    C_CosFFT m_cos;
    float m_harmonic[kBins];
    float m_lag[2 * kBins];
};
