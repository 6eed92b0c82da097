// Two per-frame estimators of the TX path: the dual-tone detector, which holds adaptation while
// one or two dominant tones (signalling digits) fill the reference, and the stationary noise
// floor per bin of a spectrum, tracked in groups of four bins.
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

struct C_DualToneDetector {
    enum { kFirstBin = 6, kBins = 76 };

    float m_magn[kBins]; // |Re| + |Im|, bins 0..5 held at 0
    int32_t m_freq1, m_freq2;
    float m_peak1, m_peak2, m_floor;
    bool m_detect;
    float m_smooth;

    void Construct();
    void Reset();
    void Detect(const SBACP_Complex* reference);
};

struct C_NoiseEstimator {
    enum { kGroups = 40, kBins = 160 };

    float m_initLevel, m_upper, m_lower;
    int32_t m_holdThreshold;

    float m_fast[kGroups], m_slow[kGroups], m_min[kGroups], m_floor[kGroups];
    int32_t m_stationary[kGroups], m_holdCount[kGroups];
    float m_amp[kBins]; // noise amplitude per bin
    float m_psd[kBins]; // noise power per bin
    int32_t m_cursor;
    bool m_hold;

    float m_attack, m_decay, m_rise, m_fall, m_minRelax, m_floorRise, m_magnSmooth;

    void Construct(float initLevel, float upper, float lower, int32_t holdThreshold);
    void Reset();
    void SetHold(bool hold) { m_hold = hold; }
    void Update(const SBACP_Complex* spectrum);
};
