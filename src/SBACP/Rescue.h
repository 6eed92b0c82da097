// The rescue detector: two short shadow filters on 63 bins watch the main echo filter. The
// background filter always adapts fast; the foreground filter takes its taps only when they have
// proved better. When the main filter's error is clearly worse than the foreground's, the rescue
// flag makes the main filter adapt at full speed. The shadows also see double talk.
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

struct C_RescueInputs {
    bool freeze;
    bool dualTone;
    int32_t bandLimitBins;
    int32_t partsConsidered;      // 5 or 6, from the echo filter
    const float* filterRefPower;  // the echo filter's per-part reference means
    const float* filterPartError; // its per-part error energy over the rescue bins
};

struct C_RescueDetector {
    enum { kBins = 63, kTaps = 8, kParts = 6 };

    static const int32_t kBinOf[kBins];
    static const int32_t kPartFirst[kParts + 1]; // first rescue-bin index of each part
    static const float kNormaliser[kParts];

    SBACP_Complex m_history[kBins][kTaps];
    int32_t m_ring;
    SBACP_Complex m_back[kBins][kTaps];
    SBACP_Complex m_fore[kBins][kTaps];
    float m_backPower[kBins];
    SBACP_Complex m_pending[kBins];

    float m_refEnergy[kParts], m_micShadowPartEnergy[kParts], m_backPartEnergy[kParts], m_forePartEnergy[kParts];
    float m_smoothRef[kParts], m_smoothMic[kParts];
    float m_backPartERL[kParts];
    float m_echoPeakPartEnergy[kParts];
    float m_backErrRatio[kParts], m_foreErrRatio[kParts];
    float m_rescuePartRatio[kParts];
    bool m_rescuePartFlag[kParts];

    int32_t m_rescueNumParts;
    int32_t m_rescueHighBand;
    float m_doubleTalkMeasure;
    float m_backERLE, m_foreERLE, m_backForeRatio, m_foreBackRatio, m_rescueRatio;
    bool m_backDoubleTalk, m_backTapsReset, m_foreTapsReset, m_foreTapsUpdate;
    bool m_foreTapsInvalid;
    bool m_rescueFlag;

    float m_aBg, m_erlFall, m_erlRise, m_peakDecay, m_aRatio;

    void Construct(int32_t bandLimitBins);
    void Restart(int32_t bandLimitBins);
    // Before the main filter.
    void Compare(const SBACP_Complex* mic, const SBACP_Complex* ref, const C_RescueInputs& in);
    // After the main filter.
    void Decide(const C_RescueInputs& in);
    // The flag is held clear while the detector is off.
    void Clear() { m_rescueFlag = false; }

private:
    int32_t NonEmptyParts(int32_t bandLimitBins, int32_t partsConsidered) const;
};
