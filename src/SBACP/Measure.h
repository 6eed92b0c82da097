// The two measurements of the test modes: the ping-delay meter times a two-tone ping from the
// frame that played it to the frame in which the microphone hears it (mode 5); the clock-skew
// meter reads the speaker/microphone rate difference from the phase drift of a steady tone in
// one microphone bin (mode 6).
#pragma once

#include "SBACP/FFT.h"

#include <stdint.h>

struct C_PingDelay {
    enum { kHistory = 192 };

    int32_t m_freqBin1, m_freqBin2; // bins of 100 Hz
    float m_coef1, m_coef2;
    int32_t m_delayMin, m_delayMax; // frames
    int32_t m_delay;                // "PingAudioDelay", frames
    bool m_detect;
    bool m_timeout;
    uint8_t m_sendHistory[kHistory]; // played-frame marks, written by the RX path
    int32_t m_sendPos;
    int32_t m_readPos;
    bool m_lastMark;
    float m_x1, m_y1;
    float m_filtered[160];
    float m_power, m_psd1, m_psd2, m_peak1, m_peak2;
    int32_t m_counter; // frames since the oldest unanswered ping, -1 when none
    // Ages of the pings still unanswered, oldest first: with a loop delay longer than the ping
    // period the next ping is played before the previous one is heard.
    enum { kPending = 4 };
    int32_t m_pending[kPending];
    int32_t m_numPending;
    float m_peakDecay;

    void Construct();
    void Restart();
    void SetTones(float hz1, float hz2);
    // One TX frame of test mode 5; returns whether the ping was heard in it.
    bool Detect(const float* mic);
};

struct C_ClockSkew {
    int32_t m_bin;       // 80..157
    int32_t m_averaging; // frames
    float m_threshold;   // peak margin
    float m_delta;
    bool m_update;
    bool m_active;
    bool m_peakDetect;
    SBACP_Complex m_previous;
    float m_sumRe, m_sumIm;
    int32_t m_count;

    void Construct();
    void Restart();
    // Hz to the bin, clamped so that the side bins k0 +- 2 stay inside the spectrum.
    void SetFrequency(float hz);
    void Measure(const SBACP_Complex* mic);
};
