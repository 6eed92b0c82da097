/*
 * Per-frame post-filter on the steered microphone spectrum. Statistics builds per-part ratios and
 * the per-bin m_inverse and m_clean. Detect turns them into speaker, residual-echo, double-talk,
 * coherence and signal flags. Process then picks the talk state and gain parameters and reports to
 * the canceller's speech detection and TX gain control. Apply writes each bin's gain plus comfort
 * noise, reading m_inverse and m_clean from the same frame's Statistics.
 */
#include "SBACP/PostFilter.h"

#include "SBACP/EchoStages.h"

#include <math.h>
#include <string.h>

namespace {

const float kRatioFloor = 14.252261f;
const float kPowerFloor = 142.52261f;

float Power(const SBACP_Complex& c)
{
    return c.re * c.re + c.im * c.im;
}

// Half-width of the smoothing window at bin k: 0 below bin 20, then one more per 10 bins, up to
// 13. Bin 35 gives 2, covering bins 33 to 37.
int32_t Window(int32_t k)
{
    // Grows by one at bins 20, 30, 40, ... while its top stays below 160.
    int32_t o = 0;
    for (int32_t at = 20; at <= k && o < 13; at += 10)
        if (at + o + 1 < 160)
            ++o;
    return o;
}

// 16-bit linear congruential step; the new seed is returned read as signed, from -32768 to 32767.
int16_t Draw(uint16_t& seed)
{
    seed = (uint16_t)(seed * 31321u + 15467u);
    return (int16_t)seed;
}

} // namespace

void C_PostFilter::Construct(const float* eqCurve)
{
    for (int32_t k = 0; k < kBins; ++k) {
        // 1.6238 is 2 x 0.8119 and 0.65918 is 0.8119 squared, so the weight is 1 / |1 - 0.8119
        // e^(-j pi k / 160)|^2. That is about 28 at bin 0 and 0.3 at bin 159.
        m_weight[k] = 1.0f / (1.0f - 1.6238f * cosf((float)k * 3.14159265f / 160.0f) + 0.65918165f);
        const float eq = eqCurve ? eqCurve[k] : 1.0f;
        m_weightEq[k] = m_weight[k] * eq * eq;
        const int32_t o = Window(k);
        int32_t count = 0;
        for (int32_t j = k - o; j <= k + o; ++j)
            count += j < 160;
        // Divides by the number of window bins below 160; below bin 20 the window is the bin
        // alone.
        m_windowNorm[k] = k < 20 ? 1.0f : 1.0f / (float)count;
    }
    // Per-frame smoothing factors for the fall of the smoothed clean power and for the fast and
    // slow coherence averages. The SAD threshold steps up 0.8 dB and down 0.1 dB.
    m_aFall = 1.0f - expf(-2.0f / 7.0f);
    m_cohFast = 1.0f - expf(-0.25f);
    m_cohSlow = 1.0f - expf(-0.125f);
    m_sadUp = powf(10.0f, 0.08f);
    m_sadDown = powf(10.0f, -0.01f);
    Restart();
}

void C_PostFilter::Restart()
{
    memset(m_inverse, 0, sizeof(m_inverse));
    memset(m_clean, 0, sizeof(m_clean));
    memset(m_smoothClean, 0, sizeof(m_smoothClean));
    memset(m_cohMic, 0, sizeof(m_cohMic));
    memset(m_cohRef, 0, sizeof(m_cohRef));
    memset(m_cohCross, 0, sizeof(m_cohCross));
    memset(m_echoSum, 0, sizeof(m_echoSum));
    m_spkNoiseRatio = m_resEchoNoiseRatio = m_outEchoNoiseRatio = m_signalDetectRatio = 0;
    m_sadThr = 1.0f;
    m_sadTimer = 0;
    m_speakerDetect = m_resEchoDetect = m_doubleTalkDetect = m_signalDetect = false;
    m_speakerHold = m_doubleTalkHold = m_signalHold = 0;
    m_coherence = 0;
    m_singleTalkDetect = false;
    m_talkState = 0;
    m_noisePower = 0;
    m_totalClean = m_lowClean = 0;
    // A fixed seed, so the comfort-noise sequence starts the same after each Restart.
    m_seed = 12345;
}

void C_PostFilter::Statistics(const C_EchoCanceller& ec, const SBACP_Complex* e)
{
    const C_EchoFilter& f = ec.m_filter;
    const float* noise = ec.m_micNoise[0].m_psd;
    const float* weight = ec.m_enable[C_EchoCanceller::kTxEq] ? m_weightEq : m_weight;
    const int32_t limit = ec.m_bandLimitBins;
    m_spkNoiseRatio = m_outEchoNoiseRatio = m_signalDetectRatio = m_resEchoNoiseRatio = 0;
    m_noisePower = m_totalClean = m_lowClean = 0;
    int32_t counted = 0;
    for (int32_t p = 0; p < kParts; ++p) {
        // Parts are cut at the band limit; a part starting above it has no bins and adds no SNR,
        // clean power or echo.
        const int32_t end = C_EchoFilter::kPartEnd[p] < limit ? C_EchoFilter::kPartEnd[p] : limit;
        float snr = 0, clean = 0, echo = 0;
        for (int32_t k = C_EchoFilter::kPartStart[p]; k < end; ++k) {
            const float re = f.m_residualEcho[k];
            // The floor keeps the inverse finite when noise and residual echo are zero. Apply
            // reuses it to normalise the gain.
            m_inverse[k] = 1.0f / (noise[k] + re + kRatioFloor);
            const float power = Power(e[k]);
            snr += power * m_inverse[k];
            // Clean power D is what remains above noise and residual echo, never negative.
            m_clean[k] = fmaxf(0.0f, power - noise[k] - re);
            clean += m_clean[k] * weight[k];
            m_noisePower += noise[k] * weight[k];
            echo += re;
        }
        m_echoSum[p] = echo;
        // The speaker ratio is summed for every part, with the part noise held at no less than
        // 14252.262.
        const float spkRatio = f.m_refPower[p] / fmaxf(f.m_spkPartNoise[p], 14252.262f);
        m_spkNoiseRatio += spkRatio;
        if (C_EchoFilter::kPartStart[p] < end) {
            const float inv = C_EchoFilter::kPartInvWidth[p];
            m_signalDetectRatio += snr * inv;
            const float echoMean = echo * inv;
            const float outNoise = f.m_outPartNoise[p];
            // With ERLE above 0.5 and a speaker ratio below 4, the ratio is capped at 1.5849.
            // Detect needs to exceed that same value, so such a part alone cannot flag residual
            // echo.
            float r = (echoMean + outNoise) / (outNoise + kRatioFloor);
            if (f.m_erle[p] > 0.5f && spkRatio < 4.0f)
                r = fminf(r, 1.5849f);
            m_resEchoNoiseRatio = fmaxf(m_resEchoNoiseRatio, r);
            m_outEchoNoiseRatio += f.m_outPower[p] / fmaxf(echoMean + outNoise, kPowerFloor);
            ++counted;
        }
        m_totalClean += clean;
        if (C_EchoFilter::kPartEnd[p] <= 20)
            m_lowClean += clean;
    }
    if (counted > 0) {
        m_spkNoiseRatio /= (float)counted;
        m_outEchoNoiseRatio /= (float)counted;
        m_signalDetectRatio /= (float)counted;
    }
    m_totalClean *= 1.0f / 25600.0f;
    m_lowClean *= 1.0f / 25600.0f;
    m_noisePower *= 1.0f / 25600.0f;
}

void C_PostFilter::Detect(const C_EchoCanceller& ec, const SBACP_Complex* e, const SBACP_Complex* ref)
{
    const C_EchoFilter& f = ec.m_filter;
    // Speaker and signal flags hold for 19 frames after they drop, double talk for 4. A clipped
    // frame clears double talk and its hold.
    m_speakerDetect = m_spkNoiseRatio > 4.0f;
    m_speakerHold = m_speakerDetect ? 19 : (m_speakerHold > 0 ? m_speakerHold - 1 : 0);
    m_resEchoDetect = m_resEchoNoiseRatio > 1.5849f;
    m_doubleTalkDetect = m_outEchoNoiseRatio > 4.0f;
    m_doubleTalkHold = m_doubleTalkDetect ? 4 : (m_doubleTalkHold > 0 ? m_doubleTalkHold - 1 : 0);
    if (ec.m_clipFlag) {
        m_doubleTalkDetect = false;
        m_doubleTalkHold = 0;
    }

    // Coherence of the output with the expected echo over parts 1 to 4.
    const int32_t end = ec.m_bandLimitBins < kCohEnd ? ec.m_bandLimitBins : kCohEnd;
    const float* noise = ec.m_micNoise[0].m_psd;
    float sum = 0;
    for (int32_t k = kCohFirst; k < end; ++k) {
        // Finds the echo-filter part holding bin k, starting from part 1.
        int32_t p = 1;
        while (k >= C_EchoFilter::kPartEnd[p])
            ++p;
        SBACP_Complex r;
        // With ERLE above 0.5, the expected echo is the reference scaled by sqrt(ERL); otherwise
        // it is the filter estimate scaled by sqrt(ERLE).
        if (f.m_erle[p] > 0.5f) {
            const float s = sqrtf(f.m_erl[p]);
            r.re = ref[k].re * s;
            r.im = ref[k].im * s;
        } else {
            const float s = sqrtf(f.m_erle[p]);
            r.re = f.m_estimate[k].re * s;
            r.im = f.m_estimate[k].im * s;
        }
        const float ePow = Power(e[k]), rPow = Power(r);
        // Fast averaging applies only while both powers rise above their averages, slow averaging
        // otherwise.
        const float c = (ePow > m_cohMic[k] && rPow > m_cohRef[k]) ? m_cohFast : m_cohSlow;
        m_cohMic[k] += (ePow - m_cohMic[k]) * c;
        m_cohRef[k] += (rPow - m_cohRef[k]) * c;
        m_cohCross[k].re += ((e[k].re * r.re + e[k].im * r.im) - m_cohCross[k].re) * c;
        m_cohCross[k].im += ((e[k].im * r.re - e[k].re * r.im) - m_cohCross[k].im) * c;
        const float nf = fmaxf(noise[k], kPowerFloor);
        // Squared coherence per bin. The noise floor is added to both powers, so quiet bins stay
        // near zero.
        sum += Power(m_cohCross[k]) / ((nf + m_cohRef[k]) * (nf + m_cohMic[k]));
    }
    // Bins above the band limit lose their cross average, so they start from zero if the limit
    // rises.
    for (int32_t k = end; k < kCohEnd; ++k)
        m_cohCross[k].re = m_cohCross[k].im = 0;
    m_coherence = end > kCohFirst ? sum / (float)(end - kCohFirst) : 0.0f;
    m_singleTalkDetect = m_coherence > 0.25f;

    // The SAD threshold moves only while residual echo is detected. It rises 0.8 dB per frame, to
    // at most 100, while the signal ratio exceeds it in single talk without double-talk hold.
    // After 20 frames below it, it falls 0.1 dB per frame to no less than 1.
    if (m_resEchoDetect) {
        if (m_signalDetectRatio > m_sadThr && m_singleTalkDetect && m_doubleTalkHold == 0) {
            m_sadThr = fminf(100.0f, m_sadThr * m_sadUp);
            m_sadTimer = 20;
        } else if (m_signalDetectRatio < m_sadThr) {
            m_sadTimer = m_sadTimer > 0 ? m_sadTimer - 1 : 0;
            if (m_sadTimer == 0)
                m_sadThr = fmaxf(1.0f, m_sadThr * m_sadDown);
        }
    }

    // m_talkState here is still the previous frame's, since Process sets it after Detect. Example:
    // with no residual echo and m_sadThr 2, the threshold is min(16, 8) = 8.
    float threshold;
    if (!m_resEchoDetect)
        threshold = fminf(16.0f, 4.0f * m_sadThr);
    else if (!ec.m_enable[C_EchoCanceller::kAec])
        threshold = m_sadThr * 32.0f;
    else if (m_talkState == 0 || m_talkState == 2)
        threshold = m_sadThr * 16.0f;
    else
        threshold = m_sadThr * 10.0f;
    m_signalDetect = m_signalDetectRatio > threshold;
    m_signalHold = m_signalDetect ? 19 : (m_signalHold > 0 ? m_signalHold - 1 : 0);
}

void C_PostFilter::Process(C_EchoCanceller& ec, SBACP_Complex* e, const SBACP_Complex* ref, bool permit)
{
    const int32_t limit = ec.m_bandLimitBins;
    // Bins 0 and 1 and those from the band limit up are cleared even when the post-filter is off.
    e[0].re = e[0].im = e[1].re = e[1].im = 0;
    for (int32_t k = limit; k < kBins; ++k)
        e[k].re = e[k].im = 0;
    if (!ec.m_enable[C_EchoCanceller::kPostfilter])
        return;

    Statistics(ec, e);
    Detect(ec, e, ref);

    // State 2 is forced on rescue, or on residual echo in single talk, without permission or in
    // half duplex. Otherwise 0 means neither residual echo nor signal hold, 1 signal hold, 2
    // residual echo and 3 both.
    if (ec.m_rescueFlag ||
        (m_resEchoDetect && (m_singleTalkDetect || !permit || ec.m_enable[C_EchoCanceller::kHalfDuplex]))) {
        m_talkState = 2;
        m_signalDetect = false;
        m_signalHold = 0;
    } else {
        m_talkState = (m_resEchoDetect ? 2 : 0) + (m_signalHold > 0 ? 1 : 0);
    }
    // In state 2 no clean power reaches speech detection or the smoothing, so the smoothed clean
    // power falls.
    if (m_talkState == 2)
        memset(m_clean, 0, sizeof(m_clean));
    for (int32_t k = limit; k < kBins; ++k)
        m_clean[k] = 0;
    m_clean[0] = m_clean[1] = 0;

    // Voiced when a signal is detected and the parts ending by bin 20 hold over half the clean
    // power.
    const bool voiced = m_signalDetect && 0.5f * (m_totalClean + 0.053687092f) < m_lowClean;
    ec.DetectSpeech(m_clean, voiced);

    // With noise reduction, f is 0.25 and the noise power passed to gain control becomes 0.03125
    // of its value; without it, 0.5.
    const float f = ec.m_enable[C_EchoCanceller::kNoiseRed] ? 0.25f : 1.0f;
    m_noisePower *= f * f / 2.0f;
    // State 0 keeps these defaults: floor and allowance f, and a slope of 0.01875 with noise
    // reduction or 0 without.
    float floor = f, allowance = f, slope = (1.0f - f) / 40.0f, ceiling = 1.0f;
    switch (m_talkState) {
    case 1:
        floor = fminf(1.0f, 1.259f * f);
        allowance = floor;
        slope = (1.0f - floor) / 16.0f;
        break;
    case 2:
        allowance = 0.001f;
        slope = (0.7943f * f - 0.001f) / 1000.0f;
        ceiling = 0.7943f * f;
        break;
    case 3:
        floor = fminf(1.0f, 1.259f * f);
        allowance = 0.125f;
        slope = 0.00875f;
        break;
    default: break;
    }
    if (slope < 0)
        slope = 0;

    // Speech comes from the canceller's speech detector when it is enabled, else from the signal
    // flag.
    const bool speech = ec.m_enable[C_EchoCanceller::kSpeechDet] ? ec.m_speechDetect : m_signalDetect;
    ec.ControlTxGain(m_totalClean, m_noisePower, speech, m_talkState == 2);
    Apply(ec, e, floor, allowance, slope, ceiling);
}

void C_PostFilter::Apply(C_EchoCanceller& ec, SBACP_Complex* e, float floor, float allowance, float slope,
                         float ceiling)
{
    const int32_t limit = ec.m_bandLimitBins;
    const float* noise = ec.m_micNoise[0].m_psd;
    const float* amp = ec.m_micNoise[0].m_amp;
    const float* re = ec.m_filter.m_residualEcho;
    const float* eq = ec.m_enable[C_EchoCanceller::kTxEq] ? ec.EqualiserCurve() : nullptr;
    const float agc = ec.m_txAgc.m_agcGain;
    for (int32_t k = 2; k < limit; ++k) {
        const int32_t o = Window(k);
        float sum = 0;
        for (int32_t j = k - o; j <= k + o; ++j)
            if (j >= 2 && j < limit)
                sum += m_clean[j];
        // Mean clean power over the window. The smoothed value jumps up at once and falls by
        // m_aFall of the gap each frame.
        const float p = sum * m_windowNorm[k];
        m_smoothClean[k] = m_smoothClean[k] < p ? p : m_smoothClean[k] + (p - m_smoothClean[k]) * m_aFall;
        // Floor on noise, plus allowance on residual echo, plus slope on smoothed clean power, all
        // over noise plus residual echo. With no echo and no clean power this equals floor.
        const float t = (((noise[k] + kRatioFloor) * floor + allowance * re[k]) + slope * m_smoothClean[k]) *
                        m_inverse[k];
        const float g = fminf(t, ceiling);
        // Comfort noise fills only what the gain takes below the floor: it is zero at g = floor
        // and largest at g = 0, shaped by the background amplitude.
        const float c = amp[k] * fmaxf(0.0f, 3.732605e-05f * (floor - g * g / floor));
        const float r1 = Draw(m_seed), r2 = Draw(m_seed);
        // The equaliser curve and AGC gain scale the gained signal and the comfort noise together.
        const float q = (eq ? eq[k] : 1.0f) * agc;
        e[k].re = q * (g * e[k].re + c * r1);
        e[k].im = q * (g * e[k].im + c * r2);
    }
}
