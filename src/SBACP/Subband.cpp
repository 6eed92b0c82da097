/*
 * Per 160-sample frame, C_SubbandAnalysis scales and high-pass filters the input and stores it as
 * the newest of six history blocks. It then folds the windowed 960 samples into 320 points and
 * applies a forward real transform. C_SubbandSynthesis inverse-transforms a spectrum and windows
 * it into six overlapping accumulator blocks. It post-filters and outputs the oldest block once it
 * is complete, then recycles that block. Both banks rotate block pointers instead of copying
 * history. Construct must run before either bank is used.
 */
#include "SBACP/Subband.h"

#include "SBACP/RxPath.h"

#include <math.h>
#include <string.h>

void C_SubbandAnalysis::Construct()
{
    // The gain is set only here and by SetGainDb. Reset leaves it unchanged.
    m_gain = 1.0f;
    Reset();
}

void C_SubbandAnalysis::Reset()
{
    m_y1 = m_x1 = m_x2 = 0;
    memset(m_history, 0, sizeof(m_history));
    memset(m_folded, 0, sizeof(m_folded));
    // The block pointers start in memory order, and from then on rotation only permutes them.
    for (int b = 0; b < 6; ++b)
        m_blocks[b] = m_history + b * kFrame;
}

void C_SubbandAnalysis::SetGainDb(float db)
{
    db = db < -20 ? -20 : (db > 20 ? 20 : db);
    m_gain = powf(10.0f, db / 20.0f);
}

void C_SubbandAnalysis::Analyse(const float* frame, SBACP_Complex* spectrum, const C_RealFFT& fft)
{
    // The oldest block receives the new frame and becomes the newest.
    float* newest = m_blocks[0];
    // The oldest block's storage is reused for the new frame.
    for (int b = 0; b < 5; ++b)
        m_blocks[b] = m_blocks[b + 1];
    m_blocks[5] = newest;

    const float g = m_gain * 0.9865f;
    float y1 = m_y1, x1 = m_x1, x2 = m_x2;
    for (int n = 0; n < kFrame; ++n) {
        float x = g * frame[n];
        float y = x - 1.8119f * x1 + 0.8119f * x2 + 0.973f * y1;
        x2 = x1;
        x1 = x;
        y1 = y;
        newest[n] = y;
    }
    m_y1 = SBACP_Flush(y1);
    m_x1 = x1;
    m_x2 = x2;

    // Fold: history sample i (i = 959 newest) weighs w[959 - i] into u[i mod 320].
    const float* w = g_SubbandWindow;
    for (int j = 0; j < 2 * kBins; ++j)
        m_folded[j] = 0;
    for (int b = 0; b < 6; ++b) {
        const float* x = m_blocks[b];
        const int base = b * kFrame;
        // Block b starts at history index b*160, so its fold offset alternates between 0 and 160.
        // Example for b = 2: base is 320, u starts at m_folded[0] and wb at w[639], so sample n is
        // weighted by w[639-n], which matches 959 - (320+n).
        float* u = m_folded + (base % (2 * kBins));
        const float* wb = w + (kTaps - 1 - base);
        for (int n = 0; n < kFrame; ++n)
            u[n] += x[n] * wb[-n];
    }
    fft.Forward(spectrum, m_folded);
}

void C_SubbandSynthesis::Construct()
{
    Reset();
}

void C_SubbandSynthesis::Reset()
{
    m_h1 = m_l1 = m_l2 = m_m1 = m_m2 = 0;
    memset(m_accumulator, 0, sizeof(m_accumulator));
    memset(m_block, 0, sizeof(m_block));
    for (int b = 0; b < 6; ++b)
        m_blocks[b] = m_accumulator + b * kFrame;
}

void C_SubbandSynthesis::Synthesise(SBACP_Complex* spectrum, float* frame, const C_RealFFT& fft)
{
    // The inverse transform yields 320 time samples, which the loop below reads at offsets of 0 or
    // 160.
    fft.Inverse(m_block, spectrum);
    const float* w = g_SubbandWindow;
    for (int b = 0; b < 6; ++b) {
        float* y = m_blocks[b];
        const int base = b * kFrame;
        const float* v = m_block + (base % (2 * kBins));
        // Synthesis reads the window in forward order from tap base, unlike the reversed order
        // used in analysis.
        const float* wb = w + base;
        // Blocks 0 to 4 accumulate. Block 5 is the slot recycled in the previous call, so it is
        // overwritten and starts a new sum. Each output block therefore gathers six frames'
        // contributions.
        if (b < 5) {
            for (int n = 0; n < kFrame; ++n)
                y[n] += v[n] * wb[n];
        } else {
            for (int n = 0; n < kFrame; ++n)
                y[n] = v[n] * wb[n];
        }
    }

    // The oldest block is complete: post-filter it into the output.
    const float* x = m_blocks[0];
    // A one-pole stage with its pole at 0.8119, matching the analysis zero at 0.8119, followed by
    // two second-order sections with a final scale.
    float h1 = m_h1, l1 = m_l1, l2 = m_l2, m1 = m_m1, m2 = m_m2;
    for (int n = 0; n < kFrame; ++n) {
        float h = x[n] + 0.8119f * h1;
        float l = h + 1.909659f * l1 - 0.9145106f * l2;
        float m = l - 1.9999597f * l1 + l2 + 1.988359f * m1 - 0.98990726f * m2;
        frame[n] = 0.8474992f * (m - 1.9997798f * m1 + m2);
        h1 = h;
        l2 = l1;
        l1 = l;
        m2 = m1;
        m1 = m;
    }
    m_h1 = SBACP_Flush(h1);
    m_l1 = SBACP_Flush(l1);
    m_l2 = SBACP_Flush(l2);
    m_m1 = SBACP_Flush(m1);
    m_m2 = SBACP_Flush(m2);

    // The emitted block becomes the newest slot and is overwritten at b == 5 on the next call.
    float* done = m_blocks[0];
    for (int b = 0; b < 5; ++b)
        m_blocks[b] = m_blocks[b + 1];
    m_blocks[5] = done;
}
