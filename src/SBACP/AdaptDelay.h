// The adaptive bulk-delay estimator: up to 8 overlapping sections of 8 frames, each a small
// background/foreground filter pair on bins 2..79, find the section that cancels best; the
// energy of its foreground taps then locates the echo to a whole frame. The echo filter gets the
// speaker spectrum delayed by that many frames.
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

struct C_AdaptDelay {
    enum {
        kBins = 80, kTaps = 8, kParts = 5, kMaxSections = 8, kRing = 64, kHistory = 33, kMaxBlocks = 32,
        kBlocks = 4 * kMaxSections + 4
    };

    int32_t m_maxDelayBlocks; // 0..32
    int32_t m_sections;       // 1..8
    int32_t m_delayBlock;     // "AD_Delay", kept across restart
    bool m_delayChange;
    bool m_delayUpdate;
    bool m_freeze;

    SBACP_Complex m_history[kHistory][160];
    int32_t m_writeIndex; // in frames, 0..32

    SBACP_Complex m_ring[kBins][kRing];
    int32_t m_ringIndex;

    struct Section {
        SBACP_Complex back[kBins][kTaps];
        SBACP_Complex fore[kBins][kTaps];
        SBACP_Complex pending[kBins];
        float backPower[kBins];
        float spkEnergy[kParts], backEnergy[kParts], foreEnergy[kParts];
        float smoothRef[kParts], smoothMic[kParts];
        float backERL[kParts], echoPeak[kParts];
        float backRatio[kParts], foreRatio[kParts];
        float backERLE, foreERLE, backForeRatio, foreBackRatio, bestRatio;
        bool doubleTalk, backReset, foreReset, update;
    };
    Section m_section[kMaxSections];
    float m_micEnergy[kParts];
    int32_t m_bestSection;
    float m_blockEnergy[kBlocks];
    float m_tapsPhaseRatio;
    int32_t m_tapsDelay;
    int32_t m_margin;

    C_RealFFT m_fft;
    float m_work[160];

    float m_a, m_erlFall, m_erlRise, m_peakDecay, m_aRatio, m_aBlock;

    C_AdaptDelay() = default;
    C_AdaptDelay(const C_AdaptDelay&) = delete;
    C_AdaptDelay& operator=(const C_AdaptDelay&) = delete;

    void Construct();
    void Restart();
    // Blocks and sections from a requested delay in samples past the minimum delay.
    void SetRange(int32_t blocks);
    // Returns the speaker spectrum of "AD_Delay" frames ago (this frame's for 0). While `hold`
    // (a dual tone in the reference) the filters do not adapt.
    const SBACP_Complex* Estimate(const SBACP_Complex* mic, const SBACP_Complex* spk, const float* spkPartNoise,
                                  bool hold);

private:
    void AdaptSections(const SBACP_Complex* mic, const float* spkPartNoise, bool hold);
    void JudgeSections();
    void Locate();
};
