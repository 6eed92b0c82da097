// The echo stages between the filter banks that make up C_EchoCanceller: echo filter, rescue
// detector, post-filter with talk state and comfort noise, speech detector, TX AGC, equaliser,
// dual-tone detector and noise estimators.
#pragma once

#include "SBACP/AdaptDelay.h"
#include "SBACP/EchoFilter.h"
#include "SBACP/Measure.h"
#include "SBACP/PostFilter.h"
#include "SBACP/Rescue.h"
#include "SBACP/TxGain.h"
#include "SBACP/ToneNoise.h"

#include <stdint.h>

struct C_EchoCanceller {
    enum {
        kAec = 0, kRescue = 1, kPostfilter = 2, kNoiseRed = 3, kTxEq = 4, kSpeechDet = 5, kTxAgc = 6,
        kHalfDuplex = 7, kRxLimiter = 8, kRxLoss = 9, kDualToneDet = 10, kAdaptDelay = 11, kTxMute = 12,
        kRxMute = 13, kUserTest = 14, kFlags = 15
    };

    bool m_enable[kFlags];
    int32_t m_bandLimitBins;
    bool m_freeze;
    int32_t m_numMics;    // 0..1
    int32_t m_steeredMic; // -1 with no microphone
    bool m_clipFlag;

    // Values that the RX path, the probes and the API read from the echo stages.
    float m_fullBandERL;  // power ratio echo / reference
    float m_fullBandERLE; // power ratio output / microphone
    int32_t m_forgetDecRatio;
    int32_t m_talkState; // 0 idle, 1 near end, 2 far end, 3 double talk
    bool m_signalDetect;
    bool m_speakerDetect;
    bool m_speechDetect;
    bool m_rescueFlag;
    bool m_resEchoDetect;
    bool m_singleTalk;
    bool m_doubleTalk;

    C_DualToneDetector m_dualTone;
    C_NoiseEstimator m_spkNoise;
    C_NoiseEstimator m_micNoise[1];
    C_EchoFilter m_filter;
    C_RescueDetector m_rescue;
    C_PostFilter m_postFilter;
    C_SpeechDetector m_speechDetector;
    C_TxAGC m_txAgc;
    C_Equalizer m_equalizer;

    void Construct();
    void Restart();
    // Frame steps of the TX path between the filter banks.
    void RescueCompare(const SBACP_Complex* mic, const SBACP_Complex* ref);
    void EchoFilterStep(SBACP_Complex* mic, const SBACP_Complex* ref);
    void RescueDecide();
    void EstimateToneAndNoise(const SBACP_Complex* mic, const SBACP_Complex* ref);
    void FilterHousekeeping(bool delayChanged);
    void PostFilterStep(SBACP_Complex* mic, const SBACP_Complex* ref, bool permit);

    // What the post-filter calls in its pass: the speech detector on the clean power, the TX AGC
    // and the equaliser curve.
    void DetectSpeech(const float* clean, bool voiced);
    void ControlTxGain(float cleanPower, float noisePower, bool speech, bool echoOnly);
    const float* EqualiserCurve() const { return m_equalizer.m_curve; }

private:
    C_EchoFilterInputs FilterInputs() const;
    C_RescueInputs RescueInputs() const;
};
