// The post-filter: decides the talk state of each frame, suppresses residual echo and noise per
// bin, fills what it removes with comfort noise shaped like the background, and applies the
// equaliser and the TX AGC gain in the same pass.
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

struct C_EchoCanceller;

struct C_PostFilter {
    enum { kBins = 160, kParts = 6, kCohFirst = 5, kCohEnd = 80 };

    float m_inverse[kBins]; // 1 / (noise + residual echo + floor)
    float m_clean[kBins];   // D: power above noise and residual echo
    float m_smoothClean[kBins];
    float m_weight[kBins];   // de-emphasis
    float m_weightEq[kBins]; // de-emphasis times the equaliser curve squared, from construction
    float m_windowNorm[kBins];
    float m_cohMic[kBins], m_cohRef[kBins];
    SBACP_Complex m_cohCross[kBins];

    float m_spkNoiseRatio, m_resEchoNoiseRatio, m_outEchoNoiseRatio, m_signalDetectRatio;
    float m_sadThr;
    int32_t m_sadTimer;
    bool m_speakerDetect, m_resEchoDetect, m_doubleTalkDetect, m_signalDetect;
    int32_t m_speakerHold, m_doubleTalkHold, m_signalHold;
    float m_coherence;
    bool m_singleTalkDetect;
    int32_t m_talkState;
    float m_noisePower;
    float m_totalClean, m_lowClean;
    uint16_t m_seed;
    float m_echoSum[kParts];

    float m_aFall, m_cohFast, m_cohSlow, m_sadUp, m_sadDown;

    void Construct(const float* eqCurve);
    void Restart();
    // One frame of the steered microphone's spectrum; `permit` is the near-end permission K.
    void Process(C_EchoCanceller& ec, SBACP_Complex* spectrum, const SBACP_Complex* ref, bool permit);

private:
    void Statistics(const C_EchoCanceller& ec, const SBACP_Complex* e);
    void Detect(const C_EchoCanceller& ec, const SBACP_Complex* e, const SBACP_Complex* ref);
    void Apply(C_EchoCanceller& ec, SBACP_Complex* e, float floor, float allowance, float slope, float ceiling);
};
