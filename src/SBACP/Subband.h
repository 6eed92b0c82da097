// The TX path's filter banks: 160 complex bins of 50 Hz from a 960-tap window folded onto a
// 320-point real transform, hop 160 samples. Analysis and synthesis of unchanged spectra
// reconstruct the input 480 samples (three frames) later. Each bank owns its history and work
// buffers, so any number of cancellers may run side by side; only the window is shared.
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

// The low-delay window, tap 0 weighing the newest sample (tools/design_window.py).
extern const float g_SubbandWindow[960];

class C_SubbandAnalysis {
public:
    enum { kBins = 160, kFrame = 160, kTaps = 960 };

    void Construct();
    // Zeroes filter state and history; the gain stays.
    void Reset();
    // High-pass (zeros at 1 and 0.8119, pole at 0.973, times the gain), fold and transform.
    void Analyse(const float* frame, SBACP_Complex* spectrum, const C_RealFFT& fft);

    void SetGainDb(float db);
    float GetGain() const { return m_gain; }

private:
    float m_gain;
    float m_y1, m_x1, m_x2;
    float m_history[kTaps];
    float* m_blocks[6]; // oldest first
    float m_folded[2 * kBins];
};

class C_SubbandSynthesis {
public:
    enum { kBins = 160, kFrame = 160, kTaps = 960 };

    void Construct();
    void Reset();
    // `spectrum` is used as work space and overwritten.
    void Synthesise(SBACP_Complex* spectrum, float* frame, const C_RealFFT& fft);

private:
    float m_h1, m_l1, m_l2, m_m1, m_m2;
    float m_accumulator[kTaps];
    float* m_blocks[6]; // oldest first
    float m_block[2 * kBins];
};
