/*
 * Estimates, frame by frame, how many blocks the echo lags behind the speaker signal, and returns
 * the speaker spectrum delayed by that many blocks. Estimate stores each speaker frame in a
 * per-bin ring. AdaptSections then runs one adaptive filter pair per section, where section s
 * starts 4·s frames back, and JudgeSections scores the pairs and picks the best section. While
 * that section is active and cancelling well, Locate turns its foreground taps into a block delay.
 * Construct must run before Estimate. SetRange limits the delay and the number of sections, and
 * Restart clears all adaptive state.
 */
#include "SBACP/AdaptDelay.h"

#include <math.h>
#include <string.h>

namespace {

const float kRatioFloor = 14.252261f;
const float kPowerFloor = 142.52261f;
const float kActivity = 142522.625f;
const float kStepFloor = 1425.2261f;
const int32_t kPartStart[5] = {2, 5, 10, 20, 40};
const int32_t kPartEnd[5] = {5, 10, 20, 40, 80};
// These are the reciprocals of each part's bin count (kPartEnd − kPartStart); part 0, for example,
// covers bins 2 to 4.
const float kInvWidth[5] = {1.0f / 3, 1.0f / 5, 1.0f / 10, 1.0f / 20, 1.0f / 40};

float Power(const SBACP_Complex& c)
{
    return c.re * c.re + c.im * c.im;
}

} // namespace

void C_AdaptDelay::Construct()
{
    m_fft.Create(80, 80);
    m_a = 1.0f - expf(-0.125f);
    m_erlFall = 1.0f - expf(-0.1f);
    // m_erlRise and m_peakDecay are per-frame factors; m_a, m_erlFall, m_aRatio and m_aBlock
    // weight one-pole smoothing steps of the form x += (target − x)·a.
    m_erlRise = powf(10.0f, 0.006f);
    m_peakDecay = powf(10.0f, -0.06f);
    m_aRatio = 1.0f - expf(-0.5f);
    m_aBlock = 1.0f - expf(-0.125f);
    m_sections = 8;
    m_maxDelayBlocks = 32;
    m_delayBlock = 0;
    m_writeIndex = 0;
    m_freeze = false;
    Restart();
}

void C_AdaptDelay::Restart()
{
    memset(m_history, 0, sizeof(m_history));
    memset(m_ring, 0, sizeof(m_ring));
    m_ringIndex = 0;
    for (int32_t s = 0; s < kMaxSections; ++s) {
        Section& sec = m_section[s];
        memset(&sec, 0, sizeof(sec));
        for (int32_t p = 0; p < kParts; ++p) {
            // backERL starts at 100, the top of the clamp JudgeSections applies to its target.
            sec.backERL[p] = 100.0f;
            sec.backRatio[p] = sec.foreRatio[p] = 1.0f;
        }
        sec.backERLE = sec.foreERLE = sec.backForeRatio = sec.foreBackRatio = 1.0f;
    }
    memset(m_micEnergy, 0, sizeof(m_micEnergy));
    memset(m_blockEnergy, 0, sizeof(m_blockEnergy));
    m_bestSection = 0;
    m_tapsPhaseRatio = 1.0f;
    m_tapsDelay = 0;
    m_margin = 0;
    m_delayChange = false;
    m_delayUpdate = false;
}

void C_AdaptDelay::SetRange(int32_t blocks)
{
    blocks = blocks < 0 ? 0 : (blocks > kMaxBlocks ? kMaxBlocks : blocks);
    m_maxDelayBlocks = blocks;
    // One section per four blocks, rounded up: 32 blocks give 31/4 + 1 = 8 sections, and 0 blocks
    // give 1, because −1/4 truncates to 0.
    const int32_t sections = (blocks - 1) / 4 + 1;
    m_sections = sections < 1 ? 1 : (sections > kMaxSections ? kMaxSections : sections);
}

void C_AdaptDelay::AdaptSections(const SBACP_Complex* mic, const float* spkPartNoise, bool hold)
{
    for (int32_t p = 0; p < kParts; ++p) {
        float sum = 0;
        for (int32_t k = kPartStart[p]; k < kPartEnd[p]; ++k)
            sum += Power(mic[k]);
        m_micEnergy[p] = sum * kInvWidth[p];
    }
    for (int32_t s = 0; s < m_sections; ++s) {
        Section& sec = m_section[s];
        const int32_t d0 = 4 * s;
        for (int32_t p = 0; p < kParts; ++p) {
            float noise = spkPartNoise[p];
            noise = noise < 14252.262f ? 14252.262f : (noise > 1425226.125f ? 1425226.125f : noise);
            // The step is zero when frozen or on hold; because the gradient is applied one call
            // later, adaptation stops from the next call on.
            const float base = (m_freeze || hold) ? 0.0f : (sec.smoothRef[p] > 10.0f * noise ? 0.3f : 0.03f) * 0.125f;
            float refSum = 0, backSum = 0, foreSum = 0;
            for (int32_t k = kPartStart[p]; k < kPartEnd[p]; ++k) {
                const SBACP_Complex* ring = m_ring[k];
                // With the ring index moving back each frame, offset d0 is the speaker frame d0
                // calls old.
                const SBACP_Complex r0 = ring[(m_ringIndex + d0) % kRing];
                const float r0Pow = Power(r0);
                refSum += r0Pow;
                sec.backPower[k] += (r0Pow - sec.backPower[k]) * m_a;
                // Step normalised by smoothed reference power; parts whose reference is at or
                // below kActivity do not adapt.
                const float step = sec.backPower[k] > kActivity ? base / (sec.backPower[k] + kStepFloor) : 0.0f;
                // The gradient computed in the previous call, dropped when that call's
                // JudgeSections flagged double-talk.
                SBACP_Complex g = sec.pending[k];
                if (sec.doubleTalk)
                    g.re = g.im = 0;
                SBACP_Complex* b = sec.back[k];
                const SBACP_Complex* f = sec.fore[k];
                float br = 0, bi = 0, fr = 0, fi = 0;
                for (int32_t t = 0; t < kTaps; ++t) {
                    // One slot further back is where tap t's reference sat in the previous call,
                    // the frame the pending gradient belongs to; the update adds g times its
                    // conjugate.
                    const SBACP_Complex old = ring[(m_ringIndex + d0 + 1 + t) % kRing];
                    b[t].re += g.re * old.re + g.im * old.im;
                    b[t].im += g.im * old.re - g.re * old.im;
                    const SBACP_Complex r = ring[(m_ringIndex + d0 + t) % kRing];
                    br += b[t].re * r.re - b[t].im * r.im;
                    bi += b[t].re * r.im + b[t].im * r.re;
                    fr += f[t].re * r.re - f[t].im * r.im;
                    fi += f[t].re * r.im + f[t].im * r.re;
                }
                const SBACP_Complex eb = {mic[k].re - br, mic[k].im - bi};
                const SBACP_Complex ef = {mic[k].re - fr, mic[k].im - fi};
                backSum += Power(eb);
                foreSum += Power(ef);
                // The background error times the step becomes the gradient for the next call.
                sec.pending[k].re = step * eb.re;
                sec.pending[k].im = step * eb.im;
            }
            sec.spkEnergy[p] = refSum * kInvWidth[p];
            sec.backEnergy[p] = backSum * kInvWidth[p];
            sec.foreEnergy[p] = foreSum * kInvWidth[p];
        }
    }
}

void C_AdaptDelay::JudgeSections()
{
    for (int32_t s = 0; s < m_sections; ++s) {
        Section& sec = m_section[s];
        bool update = true;
        float dt = 0;
        sec.backERLE = sec.foreERLE = sec.backForeRatio = sec.foreBackRatio = 0;
        for (int32_t p = 0; p < kParts; ++p) {
            sec.smoothRef[p] += (sec.spkEnergy[p] - sec.smoothRef[p]) * m_a;
            const bool active = !m_freeze && sec.smoothRef[p] > kActivity;
            if (active)
                sec.smoothMic[p] += (m_micEnergy[p] - sec.smoothMic[p]) * m_a;
            // Echo return loss is the ratio of smoothed mic to smoothed reference energy, floored
            // and then clamped to 0.0001 to 100.
            float erl = (sec.smoothMic[p] + kRatioFloor) / (sec.smoothRef[p] + kRatioFloor);
            erl = erl < 0.0001f ? 0.0001f : (erl > 100.0f ? 100.0f : erl);
            if (active) {
                // While active, the tracked value grows by m_erlRise per frame toward a higher
                // target and is smoothed down toward a lower one.
                if (sec.backERL[p] <= erl)
                    sec.backERL[p] *= m_erlRise;
                else
                    sec.backERL[p] += (erl - sec.backERL[p]) * m_erlFall;
            }
            // The expected echo decays by m_peakDecay per frame but never falls below the current
            // backERL × reference energy.
            sec.echoPeak[p] = fmaxf(m_peakDecay * sec.echoPeak[p], sec.backERL[p] * sec.spkEnergy[p]);
            dt += m_micEnergy[p] / fmaxf(sec.echoPeak[p], kPowerFloor);
            // Ratio of residual to mic energy; inactive parts count as 1, meaning no cancellation.
            const float rb = active ? fmaxf(sec.backEnergy[p], kPowerFloor) / fmaxf(m_micEnergy[p], kPowerFloor) : 1.0f;
            const float rf = active ? fmaxf(sec.foreEnergy[p], kPowerFloor) / fmaxf(m_micEnergy[p], kPowerFloor) : 1.0f;
            sec.backRatio[p] += (rb - sec.backRatio[p]) * m_aRatio;
            sec.foreRatio[p] += (rf - sec.foreRatio[p]) * m_aRatio;
            sec.backERLE += rb;
            sec.foreERLE += rf;
            const float bf = fmaxf(sec.backEnergy[p], kRatioFloor) / fmaxf(sec.foreEnergy[p], kRatioFloor);
            sec.backForeRatio += bf;
            sec.foreBackRatio += 1.0f / bf;
            const float c = active ? 0.8912f : 1.0f;
            // Every part must show the background residual no larger than the mic energy and, when
            // active, below 0.8912 × the foreground residual.
            update = update && m_micEnergy[p] >= sec.backEnergy[p] && sec.backEnergy[p] <= c * sec.foreEnergy[p];
        }
        // The 0.2f turns the sums over the five part-table entries into means.
        sec.backERLE *= 0.2f;
        sec.foreERLE *= 0.2f;
        sec.backForeRatio *= 0.2f;
        sec.foreBackRatio *= 0.2f;
        dt *= 0.2f;
        // Double-talk means the mic carries on average over ten times the expected echo peak.
        sec.doubleTalk = dt > 10.0f;
        sec.backReset = sec.backERLE > 100.0f;
        sec.foreReset = sec.foreERLE > 100.0f;
        sec.update = update && !sec.backReset && !sec.foreReset && !sec.doubleTalk && sec.backForeRatio < 0.944f &&
                     sec.foreBackRatio > 1.122f;
        if (sec.backReset) {
            memset(sec.back, 0, sizeof(sec.back));
            for (int32_t p = 0; p < kParts; ++p)
                sec.backRatio[p] = 1.0f;
        }
        if (sec.foreReset) {
            memset(sec.fore, 0, sizeof(sec.fore));
            for (int32_t p = 0; p < kParts; ++p)
                sec.foreRatio[p] = 1.0f;
        }
        // The foreground takes the background taps only when the background has proven better.
        if (sec.update)
            memcpy(sec.fore, sec.back, sizeof(sec.fore));
    }

    float best = 0.6309f;
    for (int32_t s = 0; s < m_sections; ++s) {
        Section& sec = m_section[s];
        // Each section is compared with the section chosen so far, which can change within this
        // loop.
        const Section& cur = m_section[m_bestSection < m_sections ? m_bestSection : 0];
        float ratio = 0;
        bool active = false;
        for (int32_t p = 0; p < kParts; ++p) {
            ratio += fmaxf(sec.foreEnergy[p], kRatioFloor) / fmaxf(cur.foreEnergy[p], kRatioFloor);
            active = active || (!m_freeze && sec.smoothRef[p] > kActivity);
        }
        sec.bestRatio = 0.2f * ratio;
        // A section wins only if it is active, its foreground mean ratio is below 0.5, and its
        // relative ratio beats the running threshold.
        if (active && sec.foreERLE < 0.5f && sec.bestRatio < best) {
            best = sec.bestRatio;
            m_bestSection = s;
        }
    }
    if (m_bestSection >= m_sections)
        m_bestSection = 0;
}

void C_AdaptDelay::Locate()
{
    const Section& sec = m_section[m_bestSection];
    float e[kTaps] = {};
    for (int32_t k = 2; k < kBins; ++k) {
        float m = 1e-10f;
        for (int32_t t = 0; t < kTaps; ++t)
            m = fmaxf(m, Power(sec.fore[k][t]));
        for (int32_t t = 0; t < kTaps; ++t)
            e[t] += Power(sec.fore[k][t]) / m;
    }
    float largest = 0;
    for (int32_t t = 0; t < kTaps; ++t) {
        e[t] *= 1.0f / 78.0f;
        largest = fmaxf(largest, e[t]);
    }
    // The negated test also catches NaN.
    if (!(largest > 0)) {
        m_tapsPhaseRatio = 1.0f;
        m_delayUpdate = false;
        return;
    }
    const int32_t first = 4 * m_bestSection;
    // The best section's taps feed blocks first to first + kTaps − 1; all other blocks up to used
    // are smoothed toward zero.
    const int32_t used = 4 * m_sections + 4;
    float top = 0;
    for (int32_t b = 0; b < used && b < kBlocks; ++b) {
        const float target = (b >= first && b < first + kTaps) ? e[b - first] : 0.0f;
        m_blockEnergy[b] += (target - m_blockEnergy[b]) * m_aBlock;
        top = fmaxf(top, m_blockEnergy[b]);
    }
    int32_t j = -1;
    // j is the earliest block, within the delay range, whose smoothed energy exceeds half of the
    // peak.
    for (int32_t b = 0; b <= m_maxDelayBlocks && b < kBlocks; ++b)
        if (m_blockEnergy[b] > top / 2) {
            j = b;
            break;
        }
    if (j < 0) {
        m_tapsPhaseRatio = 1.0f;
        m_delayUpdate = false;
        return;
    }

    // Where the block's taps put their energy in time: late half means the echo starts a block
    // earlier.
    const int32_t s = j / 4 < m_sections ? j / 4 : m_sections - 1;
    const int32_t t = j - 4 * s < kTaps ? j - 4 * s : kTaps - 1;
    SBACP_Complex spectrum[80];
    memset(spectrum, 0, sizeof(spectrum));
    for (int32_t k = 2; k < kBins; ++k)
        spectrum[k] = m_section[s].fore[k][t];
    // Compares the energy in the first 80 output samples with the next 80 to see where that tap's
    // response lies in time.
    m_fft.Inverse(m_work, spectrum);
    float early = 0, late = 0;
    for (int32_t n = 0; n < 80; ++n)
        early += m_work[n] * m_work[n];
    for (int32_t n = 80; n < 160; ++n)
        late += m_work[n] * m_work[n];
    m_tapsPhaseRatio = late / fmaxf(early, 8e-9f);

    int32_t candidate;
    // A ratio above 4 moves the delay back one block, below 0.25 keeps j, and anything between
    // keeps the last delay and withholds a decrease.
    if (m_tapsPhaseRatio > 4.0f) {
        m_tapsDelay = j > 0 ? j - 1 : 0;
        candidate = m_tapsDelay;
    } else if (m_tapsPhaseRatio < 0.25f) {
        m_tapsDelay = j;
        candidate = j;
    } else {
        candidate = m_tapsDelay;
        m_delayUpdate = false;
    }
    // Increases must exceed the margin; for example, with m_delayBlock 5 and margin 1, a candidate
    // of 7 is taken but 6 is not. Decreases need m_delayUpdate.
    if ((m_delayUpdate && candidate < m_delayBlock) || candidate > m_delayBlock + m_margin) {
        m_delayBlock = candidate < 0 ? 0 : (candidate > kMaxBlocks ? kMaxBlocks : candidate);
        m_delayChange = true;
        m_margin = 1;
    }
}

const SBACP_Complex* C_AdaptDelay::Estimate(const SBACP_Complex* mic, const SBACP_Complex* spk,
                                            const float* spkPartNoise, bool hold)
{
    // Stepping the index back puts the newest frame at m_ringIndex and older frames at higher
    // offsets.
    m_ringIndex = (m_ringIndex + kRing - 1) % kRing;
    for (int32_t k = 0; k < kBins; ++k)
        m_ring[k][m_ringIndex] = spk[k];
    AdaptSections(mic, spkPartNoise, hold);
    JudgeSections();

    const Section& best = m_section[m_bestSection];
    bool active = false;
    for (int32_t p = 0; p < kParts; ++p)
        active = active || (!m_freeze && best.smoothRef[p] > kActivity);
    // Locating runs only when the best section is active and its foreground residual mean is below
    // 0.6309.
    m_delayUpdate = active && best.foreERLE < 0.6309f;
    m_delayChange = false;
    if (m_delayUpdate)
        Locate();

    // The current frame is written first, so block d is d frames old and block 0 this frame.
    memcpy(m_history[m_writeIndex], spk, sizeof(m_history[0]));
    // With m_writeIndex 3 and m_delayBlock 2, this reads slot 1, the frame stored two calls
    // earlier.
    const int32_t read = (m_writeIndex + kHistory - m_delayBlock) % kHistory;
    m_writeIndex = (m_writeIndex + 1) % kHistory;
    return m_history[read];
}
