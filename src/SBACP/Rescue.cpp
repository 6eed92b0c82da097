/*
 * Runs two 8-tap frequency-domain shadow filters on 63 sampled bins and compares them with the
 * main echo filter. Compare, called before the main filter, adapts the background taps one frame
 * late. It measures per-part energies, tracks ERL and an echo peak, and detects double talk. It
 * also decides whether to reset either shadow or copy the background taps into the foreground.
 * Decide, called after the main filter, sets per-part and overall rescue flags with hysteresis. It
 * does so by comparing the main filter's error against the foreground's, and it uses the part
 * energies, flags and smoothed references that Compare left.
 */
#include "SBACP/Rescue.h"

#include <math.h>
#include <string.h>

namespace {

// The floors keep every ratio away from a division by zero. kActivity is the smoothed reference
// power above which a bin adapts or a part counts as active.
const float kRatioFloor = 14.252261f;
const float kPowerFloor = 142.52261f;
const float kActivity = 142522.625f;
const float kStepFloor = 1425.2261f;
// Half-open bin ranges [start, end) of the six parts, checked against the band limit.
const int32_t kPartStart[6] = {2, 5, 10, 20, 40, 80};
const int32_t kPartEnd[6] = {5, 10, 20, 40, 80, 160};

float Power(const SBACP_Complex& c)
{
    return c.re * c.re + c.im * c.im;
}

} // namespace

// Parts 0..5 from their first bin with steps 1, 1, 2, 2, 2, 4.
const int32_t C_RescueDetector::kBinOf[kBins] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34,
    36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 76,
    78, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152, 156};
// For example, part 2 covers kBinOf indices 8..12, which are bins 10 to 18.
const int32_t C_RescueDetector::kPartFirst[kParts + 1] = {0, 3, 8, 13, 23, 43, 63};
// One over each part's bin count (3, 5, 5, 10, 20, 20), so part energies are mean power per rescue
// bin.
const float C_RescueDetector::kNormaliser[kParts] = {1.0f / 3, 1.0f / 5, 1.0f / 5, 1.0f / 10, 1.0f / 20, 1.0f / 20};

void C_RescueDetector::Construct(int32_t bandLimitBins)
{
    // These are per-frame rates. The background and smoothing factor is about 0.118, the ERL falls
    // at about 0.095 of the gap, and the ERL rises by a factor of about 1.014. The echo peak
    // decays by about 0.871, and the ratios smooth at about 0.393.
    m_aBg = 1.0f - expf(-0.125f);
    m_erlFall = 1.0f - expf(-0.1f);
    m_erlRise = powf(10.0f, 0.006f);
    m_peakDecay = powf(10.0f, -0.06f);
    m_aRatio = 1.0f - expf(-0.5f);
    Restart(bandLimitBins);
}

void C_RescueDetector::Restart(int32_t bandLimitBins)
{
    memset(m_history, 0, sizeof(m_history));
    m_ring = 0;
    memset(m_back, 0, sizeof(m_back));
    memset(m_fore, 0, sizeof(m_fore));
    memset(m_backPower, 0, sizeof(m_backPower));
    memset(m_pending, 0, sizeof(m_pending));
    for (int32_t p = 0; p < kParts; ++p) {
        m_refEnergy[p] = m_micShadowPartEnergy[p] = m_backPartEnergy[p] = m_forePartEnergy[p] = 0;
        m_smoothRef[p] = m_smoothMic[p] = 0;
        // ERL starts at its clamp maximum of 100 and falls toward measured values. The foreground
        // starts invalid until its first copy from the background.
        m_backPartERL[p] = 100.0f;
        m_echoPeakPartEnergy[p] = 0;
        m_backErrRatio[p] = m_foreErrRatio[p] = 1.0f;
        m_rescuePartRatio[p] = 1.0f;
        m_rescuePartFlag[p] = false;
    }
    m_rescueNumParts = 6;
    m_rescueHighBand = bandLimitBins;
    m_doubleTalkMeasure = 0;
    m_backERLE = m_foreERLE = m_backForeRatio = m_foreBackRatio = m_rescueRatio = 1.0f;
    m_backDoubleTalk = m_backTapsReset = m_foreTapsReset = m_foreTapsUpdate = false;
    m_foreTapsInvalid = true;
    m_rescueFlag = false;
}

int32_t C_RescueDetector::NonEmptyParts(int32_t bandLimitBins, int32_t partsConsidered) const
{
    int32_t n = 0;
    // Counts parts that start below the band limit. With a limit of 64, starts 2 to 40 qualify and
    // 80 does not, giving 5 parts, which is then capped by partsConsidered.
    while (n < kParts && kPartStart[n] < bandLimitBins)
        ++n;
    return n < partsConsidered ? n : partsConsidered;
}

void C_RescueDetector::Compare(const SBACP_Complex* mic, const SBACP_Complex* ref, const C_RescueInputs& in)
{
    // Moving the ring back makes h[m_ring] the oldest entry, which this frame's reference
    // overwrites at the end of each bin.
    m_ring = (m_ring + kTaps - 1) % kTaps;
    m_rescueNumParts = NonEmptyParts(in.bandLimitBins, in.partsConsidered);
    int32_t lastActive = 0;
    const bool hold = in.freeze || in.dualTone;

    for (int32_t p = 0; p < m_rescueNumParts; ++p) {
        float refSum = 0, micSum = 0, backSum = 0, foreSum = 0;
        for (int32_t i = kPartFirst[p]; i < kPartFirst[p + 1]; ++i) {
            const int32_t k = kBinOf[i];
            // Bins rise within a part, so the first one at or above the band limit also ends the
            // part.
            if (k >= in.bandLimitBins)
                break;
            const SBACP_Complex y = ref[k];
            const SBACP_Complex x = mic[k];
            const float yPow = Power(y);
            refSum += yPow;
            m_backPower[i] += (yPow - m_backPower[i]) * m_aBg;
            float step = 0;
            // Freeze or a dual tone stops adaptation. lastActive ends up as the highest bin whose
            // smoothed reference is above kActivity.
            if (!hold && m_backPower[i] > kActivity) {
                lastActive = k;
                step = 0.0625f / (m_backPower[i] + kStepFloor);
            }
            SBACP_Complex g = m_pending[i];
            // Last frame's update is dropped when last frame's Compare found double talk.
            if (m_backDoubleTalk)
                g.re = g.im = 0;
            SBACP_Complex* h = m_history[i];
            SBACP_Complex* b = m_back[i];
            const SBACP_Complex* f = m_fore[i];
            float br = 0, bi = 0, fr = 0, fi = 0;
            for (int32_t t = 0; t < kTaps; ++t) {
                // Entry ring + t is t frames old; the one before it in time was the update's.
                const SBACP_Complex old = h[(m_ring + t + 1) % kTaps];
                // Adds g times the conjugate of the reference one frame older than tap t's
                // regressor, which is the one that produced the error behind g.
                b[t].re += g.re * old.re + g.im * old.im;
                b[t].im += g.im * old.re - g.re * old.im;
                const SBACP_Complex r = t == 0 ? y : h[(m_ring + t) % kTaps];
                br += b[t].re * r.re - b[t].im * r.im;
                bi += b[t].re * r.im + b[t].im * r.re;
                fr += f[t].re * r.re - f[t].im * r.im;
                fi += f[t].re * r.im + f[t].im * r.re;
            }
            const SBACP_Complex eb = {x.re - br, x.im - bi};
            const SBACP_Complex ef = {x.re - fr, x.im - fi};
            const float xPow = Power(x);
            micSum += xPow;
            backSum += Power(eb);
            foreSum += Power(ef);
            // The error becomes next frame's update only when mic power is at most 100 times the
            // bin's smoothed reference power. Louder mic frames leave no update.
            if (xPow <= 100.0f * m_backPower[i]) {
                m_pending[i].re = step * eb.re;
                m_pending[i].im = step * eb.im;
            } else {
                m_pending[i].re = m_pending[i].im = 0;
            }
            h[m_ring] = y;
        }
        m_refEnergy[p] = refSum * kNormaliser[p];
        m_micShadowPartEnergy[p] = micSum * kNormaliser[p];
        m_backPartEnergy[p] = backSum * kNormaliser[p];
        m_forePartEnergy[p] = foreSum * kNormaliser[p];
    }
    // The highest active bin plus one, but never below 70. Decide uses it to limit the parts.
    m_rescueHighBand = lastActive + 1 > 70 ? lastActive + 1 : 70;

    m_doubleTalkMeasure = m_backERLE = m_foreERLE = m_backForeRatio = m_foreBackRatio = 0;
    bool update = true;
    for (int32_t p = 0; p < m_rescueNumParts; ++p) {
        m_smoothRef[p] += (m_refEnergy[p] - m_smoothRef[p]) * m_aBg;
        const bool active = !in.freeze && m_smoothRef[p] > kActivity;
        // Mic smoothing freezes while the part's reference is inactive, so ERL is measured only
        // over echo-bearing frames.
        m_smoothMic[p] += (m_micShadowPartEnergy[p] - m_smoothMic[p]) * (active ? m_aBg : 0.0f);
        float erl = (m_smoothMic[p] + kRatioFloor) / (m_smoothRef[p] + kRatioFloor);
        erl = erl < 0.0001f ? 0.0001f : (erl > 100.0f ? 100.0f : erl);
        // ERL climbs slowly toward higher measurements but falls quickly toward lower ones.
        if (active) {
            if (m_backPartERL[p] <= erl)
                m_backPartERL[p] *= m_erlRise;
            else
                m_backPartERL[p] += (erl - m_backPartERL[p]) * m_erlFall;
        }
        m_echoPeakPartEnergy[p] =
            fmaxf(m_peakDecay * m_echoPeakPartEnergy[p], m_backPartERL[p] * in.filterRefPower[p]);
        const float micMean = m_micShadowPartEnergy[p];
        const float backMean = m_backPartEnergy[p];
        const float foreMean = m_forePartEnergy[p];
        // Mic energy over the decayed echo-peak estimate. Its mean over parts above 10 marks
        // double talk.
        m_doubleTalkMeasure += micMean / fmaxf(m_echoPeakPartEnergy[p], kPowerFloor);
        // Error over mic for each shadow. Inactive parts count as 1, so they neither trigger
        // resets nor move the ratios.
        const float rb = active ? fmaxf(backMean, kPowerFloor) / fmaxf(micMean, kPowerFloor) : 1.0f;
        const float rf = active ? fmaxf(foreMean, kPowerFloor) / fmaxf(micMean, kPowerFloor) : 1.0f;
        m_backErrRatio[p] += (rb - m_backErrRatio[p]) * m_aRatio;
        m_foreErrRatio[p] += (rf - m_foreErrRatio[p]) * m_aRatio;
        m_backERLE += rb;
        m_foreERLE += rf;
        const float bf = fmaxf(backMean, kRatioFloor) / fmaxf(foreMean, kRatioFloor);
        m_backForeRatio += bf;
        m_foreBackRatio += 1.0f / bf;
        const float c = active ? 0.8912f : 1.0f;
        // Copying needs every counted part to show background error no larger than mic energy and
        // no larger than c times foreground error. When active, c = 0.8912 requires the background
        // to be about 11% lower.
        update = update && micMean >= backMean && backMean <= c * foreMean;
    }
    for (int32_t p = m_rescueNumParts; p < kParts; ++p) {
        m_echoPeakPartEnergy[p] *= m_peakDecay;
        m_backErrRatio[p] += (1.0f - m_backErrRatio[p]) * m_aRatio;
        m_foreErrRatio[p] += (1.0f - m_foreErrRatio[p]) * m_aRatio;
    }

    // The divisor is guarded so a zero part count cannot divide by zero.
    const float parts = m_rescueNumParts > 0 ? (float)m_rescueNumParts : 1.0f;
    m_doubleTalkMeasure /= parts;
    m_backERLE /= parts;
    m_foreERLE /= parts;
    m_backForeRatio /= parts;
    m_foreBackRatio /= parts;
    m_backDoubleTalk = m_doubleTalkMeasure > 10.0f;
    m_backTapsReset = m_backERLE > 100.0f;
    m_foreTapsReset = m_foreERLE > 100.0f;
    m_foreTapsUpdate = update && !m_backTapsReset && !m_foreTapsReset && !m_backDoubleTalk &&
                       m_backForeRatio < 0.944f && m_foreBackRatio > 1.122f;

    if (m_backTapsReset) {
        memset(m_back, 0, sizeof(m_back));
        for (int32_t p = 0; p < kParts; ++p)
            m_backErrRatio[p] = 1.0f;
    }
    if (m_foreTapsReset) {
        memset(m_fore, 0, sizeof(m_fore));
        for (int32_t p = 0; p < kParts; ++p)
            m_foreErrRatio[p] = 1.0f;
    }
    if (m_foreTapsUpdate)
        memcpy(m_fore, m_back, sizeof(m_fore));
    // A reset marks the foreground invalid. An invalid foreground becomes valid only through a
    // copy, and a valid one stays valid.
    if (m_foreTapsReset)
        m_foreTapsInvalid = true;
    else if (!m_foreTapsInvalid || m_foreTapsUpdate)
        m_foreTapsInvalid = false;
}

void C_RescueDetector::Decide(const C_RescueInputs& in)
{
    float energy[kParts];
    for (int32_t p = 0; p < kParts; ++p)
        energy[p] = in.filterPartError[p] * kNormaliser[p];

    int32_t n = 0;
    while (n < kParts) {
        const int32_t start = kPartStart[n];
        // Stops at the first part that is empty under the band limit or whose midpoint
        // (start+end)/2 reaches m_rescueHighBand. With a high band of 70, part 4 (40+80=120 < 140)
        // counts and part 5 (80+160=240) stops, giving 5 parts.
        const int32_t end = kPartEnd[n] < in.bandLimitBins ? kPartEnd[n] : in.bandLimitBins;
        if (start >= end || start + end >= 2 * m_rescueHighBand)
            break;
        ++n;
    }
    m_rescueNumParts = n < in.partsConsidered ? n : in.partsConsidered;
    m_rescueRatio = 0;

    bool any = false;
    for (int32_t p = 0; p < m_rescueNumParts; ++p) {
        const bool active = !in.freeze && m_smoothRef[p] > kActivity;
        // Right after a copy the foreground equals the background, so the lower of the two
        // energies is used.
        const float d = m_foreTapsUpdate ? fminf(m_forePartEnergy[p], m_backPartEnergy[p]) : m_forePartEnergy[p];
        // The foreground error ratio may reach 1.585 instead of 1 while the foreground is invalid
        // or the ERL is near zero.
        const float e = (m_foreTapsInvalid || m_backPartERL[p] < 0.001f) ? 1.585f : 1.0f;
        if (active && e >= m_foreErrRatio[p])
            m_rescuePartRatio[p] += (energy[p] / fmaxf(d, kPowerFloor) - m_rescuePartRatio[p]) * m_aRatio;
        else
            m_rescuePartRatio[p] = 1.0f;
        // Hysteresis: a part's flag sets above 10 and holds above 4; double talk clears it.
        m_rescuePartFlag[p] = !m_backDoubleTalk && m_rescuePartRatio[p] > (m_rescuePartFlag[p] ? 4.0f : 10.0f);
        any = any || m_rescuePartFlag[p];
        m_rescueRatio += m_rescuePartRatio[p];
    }
    for (int32_t p = m_rescueNumParts; p < kParts; ++p) {
        m_rescuePartRatio[p] += (1.0f - m_rescuePartRatio[p]) * m_aRatio;
        m_rescuePartFlag[p] = false;
    }
    if (m_rescueNumParts > 0)
        m_rescueRatio /= (float)m_rescueNumParts;
    m_rescueFlag = any;
    // The lower threshold of 2 applies when any part is flagged this frame; otherwise the mean
    // ratio must exceed 4.
    m_rescueFlag = m_rescueRatio > (m_rescueFlag ? 2.0f : 4.0f) && !m_backDoubleTalk;
}
