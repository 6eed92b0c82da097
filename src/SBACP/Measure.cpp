/*
 * Two per-frame meters for the test modes. C_PingDelay reads one mark per Detect call from the
 * history the RX path fills and keeps up to four pings queued by age. Each frame it high-passes
 * 160 microphone samples and runs Goertzel recursions on two tone bins to decide whether the
 * oldest ping was heard. C_ClockSkew takes one microphone spectrum per frame and averages the
 * phase step of a clean peak at bin k0 over m_averaging frames. Construct must run first; Restart
 * clears only the running state.
 */
#include "SBACP/Measure.h"

#include <math.h>
#include <string.h>

void C_PingDelay::Construct()
{
    m_delayMin = 0;
    m_delayMax = 160;
    // Peaks fall by 0.6 dB per frame (factor about 0.871), so a ping is heard only as a fresh rise
    // above the recent peak.
    m_peakDecay = powf(10.0f, -0.06f);
    SetTones(800, 3000);
    Restart();
}

void C_PingDelay::SetTones(float hz1, float hz2)
{
    hz1 = hz1 < 500 ? 500 : (hz1 > 4000 ? 4000 : hz1);
    hz2 = hz2 < 500 ? 500 : (hz2 > 4000 ? 4000 : hz2);
    // Hz to a 100 Hz bin, truncated: 800 Hz gives bin 8, 3000 Hz gives bin 30.
    m_freqBin1 = (int32_t)(hz1 * 160 / 16000);
    m_freqBin2 = (int32_t)(hz2 * 160 / 16000);
    // Goertzel coefficient 2 cos(2 pi bin / 160) for a 160-sample frame.
    m_coef1 = 2.0f * cosf(2.0f * 3.14159265f * (float)m_freqBin1 / 160.0f);
    m_coef2 = 2.0f * cosf(2.0f * 3.14159265f * (float)m_freqBin2 / 160.0f);
}

void C_PingDelay::Restart()
{
    m_delay = 0;
    m_detect = false;
    m_timeout = false;
    memset(m_sendHistory, 0, sizeof(m_sendHistory));
    m_sendPos = 0;
    m_readPos = 0;
    m_lastMark = false;
    m_x1 = m_y1 = 0;
    memset(m_filtered, 0, sizeof(m_filtered));
    m_power = m_psd1 = m_psd2 = m_peak1 = m_peak2 = 0;
    m_counter = -1;
    m_numPending = 0;
}

bool C_PingDelay::Detect(const float* mic)
{
    // One history slot per frame. A ping starts on a rising edge of the mark, and a full queue
    // drops its oldest ping.
    m_readPos = (m_readPos + 1) % kHistory;
    const bool mark = m_sendHistory[m_readPos] != 0;
    if (mark && !m_lastMark) {
        m_detect = false;
        if (m_numPending == kPending) {
            memmove(m_pending, m_pending + 1, sizeof(int32_t) * (kPending - 1));
            --m_numPending;
        }
        m_pending[m_numPending++] = 0;
    }
    m_counter = m_numPending > 0 ? m_pending[0] : -1;
    m_lastMark = mark;

    float x1 = m_x1, y1 = m_y1, power = 0;
    float a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    for (int32_t n = 0; n < 160; ++n) {
        // First-order DC-blocking high-pass whose state carries across frames; it feeds the frame
        // power and both Goertzel recursions.
        const float y = 0.8207f * y1 + 0.91034997f * (mic[n] - x1);
        x1 = mic[n];
        y1 = y;
        m_filtered[n] = y;
        power += y * y;
        const float a = y + m_coef1 * a1 - a2;
        a2 = a1;
        a1 = a;
        const float b = y + m_coef2 * b1 - b2;
        b2 = b1;
        b1 = b;
    }
    m_x1 = x1;
    m_y1 = y1;
    // Goertzel power of each tone from the last two states, with 0.000078125 being 2 / 25600.
    m_psd1 = (a1 * a1 + a2 * a2 - m_coef1 * a1 * a2) * 0.000078125f;
    m_psd2 = (b1 * b1 + b2 * b2 - m_coef2 * b1 * b2) * 0.000078125f;
    m_power = power * 0.00625f;
    m_peak1 *= m_peakDecay;
    m_peak2 *= m_peakDecay;
    const float both = m_psd1 + m_psd2;
    // Heard needs four things: the oldest ping's age within [m_delayMin, m_delayMax], enough tone
    // power, each tone at least four times its decayed peak, and the tones above a quarter of the
    // frame power. Peaks are raised only after this test.
    const bool heard = m_counter >= m_delayMin && m_counter <= m_delayMax && both > 536.8709f &&
                       m_peak1 < m_psd1 / 4 && m_peak2 < m_psd2 / 4 && both > m_power / 4;
    m_detect = heard;
    m_peak1 = fmaxf(m_psd1, m_peak1);
    m_peak2 = fmaxf(m_psd2, m_peak2);
    bool answered = false;
    if (heard) {
        // A ping heard at age 5 gives a delay of 4 frames; ages 0 and 1 give 0.
        m_delay = m_counter > 1 ? m_counter - 1 : 0;
        answered = true;
    } else if (m_counter > m_delayMax) {
        m_timeout = true;
        m_delay = 0;
        answered = true;
    }
    // The answered ping leaves the queue, and the remaining pings then age by one frame.
    if (answered) {
        memmove(m_pending, m_pending + 1, sizeof(int32_t) * (kPending - 1));
        --m_numPending;
    }
    for (int32_t i = 0; i < m_numPending; ++i)
        ++m_pending[i];
    m_counter = m_numPending > 0 ? m_pending[0] : -1;
    return heard;
}

void C_ClockSkew::Construct()
{
    m_bin = 80;
    m_averaging = 400;
    m_threshold = 0.1f; // 20 dB
    Restart();
}

void C_ClockSkew::Restart()
{
    m_delta = 0;
    m_update = false;
    m_active = false;
    m_peakDetect = false;
    m_previous.re = m_previous.im = 0;
    m_sumRe = m_sumIm = 0;
    m_count = 0;
}

void C_ClockSkew::SetFrequency(float hz)
{
    // Hz to a 50 Hz bin, rounded: 5010 Hz gives 100.2, so bin 100. NaN and values below 80 fall to
    // 80.
    const float bin = floorf(hz * 320.0f / 16000.0f + 0.5f);
    m_bin = !(bin >= 80.0f) ? 80 : (bin > 157.0f ? 157 : (int32_t)bin);
}

void C_ClockSkew::Measure(const SBACP_Complex* mic)
{
    const int32_t k0 = m_bin < 80 ? 80 : (m_bin > 157 ? 157 : m_bin);
    const SBACP_Complex x = mic[k0];
    const SBACP_Complex prev = m_previous;
    m_previous = x;
    const float h = fabsf(x.re) + fabsf(x.im);
    const float side = fmaxf(fabsf(mic[k0 - 2].re) + fabsf(mic[k0 - 2].im), fabsf(mic[k0 + 2].re) + fabsf(mic[k0 + 2].im));
    const bool was = m_peakDetect;
    // Peak test on an L1 magnitude: bin k0 must pass a fixed level, and both bins two away must
    // stay below m_threshold times it.
    m_peakDetect = h > 119.37297f && side < h * m_threshold;
    // Only two peak frames in a row add to the sum. Each adds x times the conjugate of the
    // previous value, whose angle is the phase step.
    if (m_peakDetect && was) {
        ++m_count;
        // A tone at the bin's centre turns by pi * k0 per frame; an odd bin's half turn is no skew.
        const float sign = (k0 & 1) ? -1.0f : 1.0f;
        m_sumRe += sign * (x.re * prev.re + x.im * prev.im);
        m_sumIm += sign * (x.im * prev.re - x.re * prev.im);
    }
    m_update = false;
    // m_update is true only on the frame that completes an average. For example, an angle of 0.1
    // at bin 100 gives 0.1 / 100 * 160 / 502.65485, about 0.00032.
    if (m_count >= m_averaging) {
        const float angle = atan2f(m_sumIm, m_sumRe);
        m_count = 0;
        m_sumRe = m_sumIm = 0;
        m_update = true;
        m_delta = (angle / (float)k0) * 160.0f / 502.65485f;
    }
}
