/*
 * Removes the speaker echo from the microphone spectrum bin by bin and keeps the per-octave
 * statistics that steer adaptation. Pass runs once per frame, either filtering (Cancel) or only
 * measuring (StatisticsOnly). When filtering, it applies the NLMS update that the previous frame
 * queued in m_pending, forms the echo estimate from m_taps and the reference history ring, and
 * queues the next update. Housekeeping runs after a pass and turns the part powers that Pass left
 * into the divergence check, the rescue gate and the smoothed per-part and full-band ERL and ERLE.
 * The next pass reads those back through m_erl, m_erle, m_divergeFlag and m_lowERLFlag.
 */
#include "SBACP/EchoFilter.h"

#include <math.h>
#include <string.h>

namespace {

const float kRatioFloor = 14.252261f;
const float kPowerFloor = 142.52261f;
const float kStepFloor = 1425.2261f;
const float kActivity = 142522.625f;
const float kResidualDecay = 0.87096359f; // 10^(-0.06)

float Power(const SBACP_Complex& c)
{
    return c.re * c.re + c.im * c.im;
}

float Clamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

} // namespace

const int32_t C_EchoFilter::kPartStart[kParts] = {2, 5, 10, 20, 40, 80};
const int32_t C_EchoFilter::kPartEnd[kParts] = {5, 10, 20, 40, 80, 160};
const float C_EchoFilter::kPartInvWidth[kParts] = {1.0f / 3, 1.0f / 5, 1.0f / 10, 1.0f / 20, 1.0f / 40, 1.0f / 80};
const int32_t C_EchoFilter::kRescueStep[kParts] = {1, 1, 2, 2, 2, 4};

void C_EchoFilter::Construct(int32_t bandLimitBins)
{
    // Each a-coefficient is a one-pole smoothing weight 1 - e^(-x); m_aRef = 1 - e^(-0.0625) ≈
    // 0.061, so m_spkEnergy moves about 6% of the way to each new power. m_ramp ≈ 1.0023 is the
    // per-step ERLE growth used while adaptation is held.
    m_aRef = 1.0f - expf(-0.0625f);
    m_aBase = 1.0f - expf(-0.025f);
    m_aDec = 1.0f - expf(-0.05f);
    m_aSlow = 1.0f - expf(-0.0125f);
    m_aRescue = 1.0f - expf(-0.1f);
    m_ramp = powf(10.0f, 0.001f);
    m_aDiv = 1.0f - expf(-0.25f);
    Restart(bandLimitBins);
}

void C_EchoFilter::Restart(int32_t bandLimitBins)
{
    memset(m_taps, 0, sizeof(m_taps));
    memset(m_history, 0, sizeof(m_history));
    m_ring = 0;
    memset(m_pending, 0, sizeof(m_pending));
    memset(m_estimate, 0, sizeof(m_estimate));
    memset(m_spkEnergy, 0, sizeof(m_spkEnergy));
    memset(m_residualEcho, 0, sizeof(m_residualEcho));
    m_spkHighBand = bandLimitBins;
    for (int32_t p = 0; p < kParts; ++p) {
        m_refPower[p] = m_micPower[p] = m_outPower[p] = m_errPower[p] = 0;
        m_spkPartNoise[p] = m_outPartNoise[p] = m_rescuePartEnergy[p] = 0;
        m_stepSize[p] = 0;
        m_smoothRef[p] = 142.49907f;
        m_smoothMic[p] = m_smoothOut[p] = 14249.906f;
        m_erl[p] = 100.0f;
        m_erle[p] = 1.0f;
        m_divergePartRatio[p] = 1.0f;
    }
    m_fullBandERL = 100.0f;
    m_fullBandERLE = 1.0f;
    m_divergeRatio = 1.0f;
    m_divergeFlag = false;
    m_lowERLFlag = false;
    m_lowerBandRef = 0;
    m_partsConsidered = 6;
    m_forgetCount = 0;
}

void C_EchoFilter::Cancel(SBACP_Complex* mic, const SBACP_Complex* ref, const C_EchoFilterInputs& in)
{
    Pass(mic, ref, in, true);
}

void C_EchoFilter::StatisticsOnly(SBACP_Complex* mic, const SBACP_Complex* ref, const C_EchoFilterInputs& in)
{
    Pass(mic, ref, in, false);
}

void C_EchoFilter::Pass(SBACP_Complex* mic, const SBACP_Complex* ref, const C_EchoFilterInputs& in, bool filter)
{
    // Bins 0 and 1 lie below the first part; they are zeroed in the output whether or not the
    // filter runs.
    mic[0].re = mic[0].im = mic[1].re = mic[1].im = 0;
    if (filter)
        m_ring = (m_ring + kTaps - 1) % kTaps;
    const bool hold = in.freeze || in.dualTone;
    const int32_t limit = in.bandLimitBins;
    const int32_t highStart = m_spkHighBand - 4;
    // highMax and factorSum are declared outside the part loop, so they carry across parts.
    // factorSum is not reset between parts.
    float highMax = 0;
    float factorSum = 0;
    int32_t newestActive = 0;

    for (int32_t p = 0; p < kParts; ++p) {
        const int32_t start = kPartStart[p];
        // Parts are cut at bandLimitBins. With 80, part 5 (80..160) gets start >= end and is
        // treated as empty, while part 4 keeps 40..80.
        const int32_t end = kPartEnd[p] < limit ? kPartEnd[p] : limit;
        if (start >= end) {
            // An empty part: the filter reports zero means, the statistics keep theirs.
            if (filter) {
                m_refPower[p] = m_micPower[p] = m_outPower[p] = m_errPower[p] = 0;
                m_spkPartNoise[p] = m_outPartNoise[p] = m_rescuePartEnergy[p] = 0;
            } else {
                m_micPower[p] = m_outPower[p] = m_outPartNoise[p] = 0;
            }
            continue;
        }
        float refSum = 0, micSum = 0, outSum = 0, errSum = 0, spkNoiseSum = 0, outNoiseSum = 0, rescueSum = 0;
        for (int32_t k = start; k < end; ++k) {
            const SBACP_Complex y = ref[k];
            const SBACP_Complex x = mic[k];
            const float yPow = Power(y);
            refSum += yPow;
            spkNoiseSum += in.spkNoisePsd[k];
            if (filter)
                m_spkEnergy[k] += (yPow - m_spkEnergy[k]) * m_aRef;

            float rawStep = 0;
            bool adapts = false;
            // Adaptation needs a reference whose smoothed energy is above kActivity, and no freeze
            // or dual tone. The step is normalised by that energy, and newestActive ends as the
            // highest active bin, which sets m_spkHighBand for the next frame. A bin also needs
            // energy above 10 times the speaker noise to adapt.
            if (!hold && m_spkEnergy[k] > kActivity) {
                rawStep = 0.021875f / (m_spkEnergy[k] + kStepFloor);
                newestActive = k;
                adapts = m_spkEnergy[k] > 10.0f * in.spkNoisePsd[k];
            }

            const float xPow = Power(x);
            float outPow = xPow;
            // The default residual-echo candidate is the part's ERL times the reference power.
            // Once the part's ERLE is 0.5 or less, the filter uses ERLE times the estimate's power
            // instead.
            float candidate = m_erl[p] * yPow;
            if (filter) {
                SBACP_Complex g = m_pending[k];
                // While diverged, the queued update is dropped, so the taps that Housekeeping
                // cleared stay cleared for this frame.
                if (m_divergeFlag)
                    g.re = g.im = 0;
                SBACP_Complex* w = m_taps[k];
                const SBACP_Complex* h = m_history[k];
                // Tap 0 meets the current reference; tap t the one t frames old, which was
                // t + 1 frames old when the pending update's error was formed.
                SBACP_Complex r = h[(m_ring + 1) % kTaps];
                // Each tap gains g times the conjugate of the reference that produced g's error,
                // the complex NLMS rule.
                w[0].re += g.re * r.re + g.im * r.im;
                w[0].im += g.im * r.re - g.re * r.im;
                float er = w[0].re * y.re - w[0].im * y.im;
                float ei = w[0].re * y.im + w[0].im * y.re;
                // Tap 15's update reads h[m_ring], the 16-frame-old reference, before that slot is
                // overwritten with y. The history write must therefore stay after this loop.
                for (int32_t t = 1; t < kTaps; ++t) {
                    const SBACP_Complex old = h[(m_ring + t + 1) % kTaps];
                    w[t].re += g.re * old.re + g.im * old.im;
                    w[t].im += g.im * old.re - g.re * old.im;
                    r = h[(m_ring + t) % kTaps];
                    er += w[t].re * r.re - w[t].im * r.im;
                    ei += w[t].re * r.im + w[t].im * r.re;
                }
                m_estimate[k].re = er;
                m_estimate[k].im = ei;
                const SBACP_Complex e = {x.re - er, x.im - ei};
                const float ePow = Power(e);
                errSum += ePow;
                // The error replaces the microphone bin only when it has less power, so cancelling
                // never raises a bin's power; outPow follows whichever value is kept.
                if (xPow > ePow) {
                    mic[k] = e;
                    outPow = ePow;
                }
                if (k >= start && (k - start) % kRescueStep[p] == 0)
                    rescueSum += ePow;
                if (m_erle[p] <= 0.5f)
                    candidate = m_erle[p] * (er * er + ei * ei);

                const float out = fmaxf(outPow, kPowerFloor);
                // Residual echo decays by kResidualDecay per frame unless a larger candidate
                // arrives; a residual of 1000 with a candidate of 500 becomes about 871.
                float residual = fmaxf(kResidualDecay * m_residualEcho[k], candidate);
                // From four bins below the previous high band upward, the residual is floored by
                // the largest candidate seen in highStart..m_spkHighBand-1. This carries the echo
                // estimate into bins above the active band.
                if (k >= highStart) {
                    if (k <= m_spkHighBand - 1)
                        highMax = fmaxf(highMax, candidate);
                    residual = fmaxf(residual, highMax);
                }
                m_residualEcho[k] = residual;
                const float echo = fmaxf(residual, kPowerFloor);
                factorSum += out / echo;
                // The step shrinks by echo/out when output power exceeds the residual echo
                // estimate, so output 4 times the echo gives a quarter step. Rescue restores the
                // full normalised step, and the low-ERL flag stops adaptation altogether.
                float step = adapts ? rawStep * fminf(1.0f, echo / out) : 0.0f;
                if (in.rescue)
                    step = rawStep;
                if (m_lowERLFlag)
                    step = 0;
                // The update is queued rather than applied, so the next pass applies it against
                // the history that formed this error.
                m_pending[k].re = step * e.re;
                m_pending[k].im = step * e.im;
                m_history[k][m_ring] = y;
            } else {
                // Without filtering, the output is the microphone itself, so residual tracking and
                // the factor use xPow. The spectrum stays as given apart from bins 0 and 1.
                float residual = fmaxf(kResidualDecay * m_residualEcho[k], candidate);
                if (k >= highStart) {
                    if (k <= m_spkHighBand - 1)
                        highMax = fmaxf(highMax, candidate);
                    residual = fmaxf(residual, highMax);
                }
                m_residualEcho[k] = residual;
                factorSum += fmaxf(outPow, kPowerFloor) / fmaxf(residual, kPowerFloor);
            }
            micSum += xPow;
            outSum += outPow;
            outNoiseSum += in.outNoisePsd[k];
        }
        const float inv = kPartInvWidth[p];
        m_refPower[p] = refSum * inv;
        m_spkPartNoise[p] = spkNoiseSum * inv;
        m_micPower[p] = micSum * inv;
        m_outPower[p] = outSum * inv;
        m_outPartNoise[p] = outNoiseSum * inv;
        if (filter) {
            // Error and rescue sums exist only when filtering; StatisticsOnly leaves the previous
            // values in place.
            m_errPower[p] = errSum * inv;
            m_rescuePartEnergy[p] = rescueSum;
        }
        // Step factor min(1, 1/(factorSum × inv)); a product of 2 gives 0.5, and a product at or
        // below 1 gives 1.
        m_stepSize[p] = fminf(1.0f, 1.0f / (factorSum * inv));
    }
    // One above the highest active bin, but never below 70: activity up to bin 45 gives 70, up to
    // bin 120 gives 121.
    m_spkHighBand = newestActive + 1 > 70 ? newestActive + 1 : 70;
}

bool C_EchoFilter::Housekeeping(bool delayChanged, const C_EchoFilterInputs& in)
{
    bool clearRescue = false;
    if (m_divergeFlag) {
        // Part ratios restart at 1 after a divergence, so the next check starts afresh.
        for (int32_t p = 0; p < kParts; ++p)
            m_divergePartRatio[p] = 1.0f;
    }
    m_divergeFlag = false;
    m_divergeRatio = 0;
    const float threshold = in.foreTapsInvalid ? 10.0f : 100.0f;
    for (int32_t p = 0; p < kParts; ++p) {
        // The error-to-microphone power ratio, weighted by the step factor unless in rescue, is
        // smoothed by m_aDiv ≈ 0.22. Divergence is flagged above 100, or above 10 while the fore
        // taps are invalid.
        float r = (m_errPower[p] + kRatioFloor) / (m_micPower[p] + kRatioFloor);
        if (!in.rescue)
            r *= m_stepSize[p];
        m_divergePartRatio[p] += (r - m_divergePartRatio[p]) * m_aDiv;
        if (m_divergePartRatio[p] > threshold)
            m_divergeFlag = true;
        m_divergeRatio = fmaxf(m_divergeRatio, m_divergePartRatio[p]);
    }
    if (delayChanged)
        m_divergeFlag = true;

    float maxErl = 0;
    for (int32_t p = 0; p < 5; ++p)
        maxErl = fmaxf(maxErl, m_erl[p]);
    bool rescue = in.rescue;
    if (rescue || m_divergeFlag) {
        // A tiny ERL in parts 0..4 with invalid fore taps ends the rescue, forces divergence and
        // sets m_lowERLFlag, which zeroes every step in Pass. A later rescue that does not meet
        // this condition clears the flag.
        if (maxErl < 0.0025f && in.foreTapsInvalid) {
            clearRescue = true;
            m_divergeFlag = true;
            m_lowERLFlag = true;
        } else if (rescue) {
            m_lowERLFlag = false;
        }
    }
    if (clearRescue)
        rescue = false;
    if (m_divergeFlag) {
        // Divergence clears the taps of bins 2 up to the band limit; bins 0 and 1 are never
        // adapted.
        for (int32_t k = 2; k < in.bandLimitBins && k < kBins; ++k)
            memset(m_taps[k], 0, sizeof(m_taps[k]));
    }

    const bool hold = in.freeze || in.dualTone;
    for (int32_t p = 0; p < kParts; ++p) {
        const bool partRescue = in.rescuePart[p] && !in.foreTapsInvalid;
        const bool full = partRescue || !in.aecEnabled;
        // The adaptation weight is m_aBase, scaled by the step factor unless the part is in rescue
        // or AEC is off. It is zeroed when the reference is within 10 times its noise, and rescue
        // overrides it with m_aRescue.
        float a = full ? m_aBase : m_stepSize[p] * m_aBase;
        if (m_refPower[p] <= 10.0f * m_spkPartNoise[p])
            a = 0;
        if (rescue)
            a = m_aRescue;
        if (hold || a <= 0) {
            // While held, every forgetDecRatio-th call raises ERLE by m_ramp toward 1 and keeps
            // smoothOut consistent with it. Going from 0.1 to 1 takes 1000 ramps, which is 20000
            // calls at a ratio of 20.
            if (m_forgetCount == 0) {
                m_erle[p] = fminf(1.0f, m_ramp * m_erle[p]);
                m_smoothOut[p] = (m_smoothMic[p] + kRatioFloor) * m_erle[p] - kRatioFloor;
            }
        } else {
            m_smoothRef[p] += (m_refPower[p] - m_smoothRef[p]) * a;
            m_smoothMic[p] += (m_micPower[p] - m_smoothMic[p]) * a;
            // ERL is the noise-corrected smoothed microphone power over the smoothed reference
            // power, clamped to 0.0001..100.
            const float erl = Clamp((fmaxf(0.0f, m_smoothMic[p] - m_outPartNoise[p]) + kRatioFloor) /
                                        (m_smoothRef[p] + kRatioFloor),
                                    0.0001f, 100.0f);
            m_smoothOut[p] += (m_outPower[p] - m_smoothOut[p]) * a;
            const float q = Clamp((m_smoothOut[p] + kRatioFloor) / (m_smoothMic[p] + kRatioFloor), 0.001f, 1.0f);
            if (rescue) {
                m_erl[p] += (erl - m_erl[p]) * m_aRescue;
                m_erle[p] += (q - m_erle[p]) * m_aRescue;
            } else {
                const float b = full ? m_aSlow : m_stepSize[p] * m_aSlow;
                // Falls use m_aDec ≈ 0.049 and rises the smaller b, so ERL and ERLE drop faster
                // than they climb.
                m_erl[p] += (erl - m_erl[p]) * (erl <= m_erl[p] ? m_aDec : b);
                m_erle[p] += (q - m_erle[p]) * (q <= m_erle[p] ? m_aDec : b);
            }
        }
        if (m_divergeFlag) {
            // After divergence, ERLE is 1 and the smoothed output equals the microphone, as if
            // nothing were removed.
            m_smoothOut[p] = m_smoothMic[p];
            m_erle[p] = 1.0f;
        }
    }
    // Counts modulo forgetDecRatio. A ratio of 0 or less keeps it at 0, so the ramp runs on every
    // held call.
    m_forgetCount = in.forgetDecRatio > 0 ? (m_forgetCount + 1) % in.forgetDecRatio : 0;

    // The weights are the widths of parts 0..4 (3, 5, 10, 20, 40 bins), so this is the total
    // reference power over bins 2..79 divided by 80.
    m_lowerBandRef = (3 * m_refPower[0] + 5 * m_refPower[1] + 10 * m_refPower[2] + 20 * m_refPower[3] +
                      40 * m_refPower[4]) *
                     0.0125f;
    m_partsConsidered = m_refPower[5] > fmaxf(1e-5f * m_lowerBandRef, kPowerFloor) ? 6 : 5;
    bool active = rescue;
    for (int32_t p = 0; p < m_partsConsidered; ++p)
        active = active || m_refPower[p] > 10.0f * m_spkPartNoise[p];
    if (!hold && active) {
        if (m_partsConsidered == 5)
            m_erl[5] = fminf(m_erl[4], m_erl[5]);
        float total = 0;
        for (int32_t p = 0; p < kParts; ++p)
            total += m_smoothRef[p];
        float erl = 0, erle = 0;
        // Full-band values are reference-power-weighted averages of the part ERL and ERLE, then
        // smoothed by m_aSlow.
        for (int32_t p = 0; p < kParts; ++p) {
            const float w = (m_smoothRef[p] + kRatioFloor) / (total + kRatioFloor);
            erl += w * m_erl[p];
            erle += w * m_erle[p];
        }
        m_fullBandERL += (erl - m_fullBandERL) * m_aSlow;
        m_fullBandERLE += (erle - m_fullBandERLE) * m_aSlow;
    }
    return clearRescue;
}
