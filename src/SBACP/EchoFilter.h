// The sub-band adaptive echo filter: a 16-tap complex NLMS filter per 50 Hz bin driven by the
// aligned reference spectrum, with the per-octave statistics the rest of the TX path reads
// (powers, step factor, residual echo), ERL/ERLE tracking and the divergence check.
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

// What the filter reads from the other stages in one frame.
struct C_EchoFilterInputs {
    bool freeze;
    bool dualTone;
    bool aecEnabled;      // enable flag 0
    bool rescue;          // the rescue detector speeds adaptation up
    bool rescuePart[6];   // per octave, from the rescue detector
    bool foreTapsInvalid; // the rescue detector's latch
    int32_t bandLimitBins;
    int32_t forgetDecRatio;
    const float* spkNoisePsd; // 160 bins
    const float* outNoisePsd; // 160 bins
};

struct C_EchoFilter {
    enum { kBins = 160, kTaps = 16, kParts = 6 };

    // The octaves' edges and the widths their means divide by.
    static const int32_t kPartEnd[kParts];
    static const int32_t kPartStart[kParts];
    static const float kPartInvWidth[kParts];
    static const int32_t kRescueStep[kParts];

    SBACP_Complex m_taps[kBins][kTaps];
    SBACP_Complex m_history[kBins][kTaps];
    int32_t m_ring;
    SBACP_Complex m_pending[kBins];
    SBACP_Complex m_estimate[kBins];
    float m_spkEnergy[kBins];
    float m_residualEcho[kBins];
    int32_t m_spkHighBand;

    float m_refPower[kParts], m_micPower[kParts], m_outPower[kParts], m_errPower[kParts];
    float m_spkPartNoise[kParts], m_outPartNoise[kParts], m_rescuePartEnergy[kParts];
    float m_stepSize[kParts];
    float m_smoothRef[kParts], m_smoothMic[kParts], m_smoothOut[kParts];
    float m_erl[kParts];  // echo / reference power
    float m_erle[kParts]; // output / microphone power
    float m_divergePartRatio[kParts];

    float m_fullBandERL, m_fullBandERLE;
    float m_divergeRatio;
    bool m_divergeFlag;
    bool m_lowERLFlag;
    float m_lowerBandRef;
    int32_t m_partsConsidered;
    int32_t m_forgetCount;

    float m_aRef, m_aBase, m_aDec, m_aSlow, m_aRescue, m_ramp, m_aDiv;

    void Construct(int32_t bandLimitBins);
    void Restart(int32_t bandLimitBins);
    // Rewrites the microphone spectrum in place with the echo removed.
    void Cancel(SBACP_Complex* mic, const SBACP_Complex* ref, const C_EchoFilterInputs& in);
    // The same statistics for the post-filter while the filter itself is off.
    void StatisticsOnly(SBACP_Complex* mic, const SBACP_Complex* ref, const C_EchoFilterInputs& in);
    // Divergence, rescue gate, ERL/ERLE; returns whether the rescue flag must be cleared.
    bool Housekeeping(bool delayChanged, const C_EchoFilterInputs& in);

private:
    void Pass(SBACP_Complex* mic, const SBACP_Complex* ref, const C_EchoFilterInputs& in, bool filter);
};
