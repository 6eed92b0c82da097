/* Noise-shaping analysis: per-subframe warped AR shaping filters from the windowed input, gain
 * tweaks by the adjusted SNR, low-frequency, tilt and harmonic shaping. */
#include <math.h>
#include <string.h>

#include "SilkCodec/SilkLpcFloat.h"
#include "SilkCodec/SilkPitch.h"
#include "SilkCodec/SilkShaping.h"

#define MAX_ORDER SILK_SHAPING_MAX_ORDER
/* Largest window in samples, 15 ms at 24 kHz; windowLength must not exceed it because win is a
   stack array of this size. */
#define MAX_WINDOW (15 * 24)
#define LIMIT 3.999f
/* LimitWarped stops after this many expansion rounds and leaves the filters in monic form even if
   a tap is still above LIMIT. */
#define LIMIT_ROUNDS 10
/* Share of the gap to each target that the harmonic and tilt smoothing closes per subframe. */
#define SMOOTHING 0.4f

static float Sigmoid(float x)
{
    return 1.0f / (1.0f + expf(-x));
}

/* Runs x through a chain of first-order all-pass sections and correlates the input with each
   section's output, accumulating in double. order must be even because taps are handled in pairs.
   With w = 0 each section is a plain delay, so the result is the ordinary autocorrelation. */
void SilkShaping_WarpedAutocorrelation(float *c, const float *x, float w, int32_t n, int32_t order)
{
    double state[MAX_ORDER + 1] = {0}, acc[MAX_ORDER + 1] = {0};
    for (int32_t s = 0; s < n; s++) {
        double t1 = x[s], t2;
        for (int32_t i = 0; i < order; i += 2) {
            t2 = state[i] + w * (state[i + 1] - t1);
            state[i] = t1;
            acc[i] += state[0] * t1;
            t1 = state[i + 1] + w * (state[i + 2] - t2);
            state[i + 1] = t2;
            acc[i + 1] += state[0] * t2;
        }
        state[order] = t1;
        acc[order] += state[0] * t1;
    }
    for (int32_t i = 0; i <= order; i++)
        c[i] = (float)acc[i];
}

/* 1 / (1 + w g) with g the polynomial at -w. */
static float WarpedGain(const float *a, float w, int32_t order)
{
    /* Horner evaluation from the highest tap down. */
    float g = a[order - 1];
    for (int32_t i = order - 2; i >= 0; i--)
        g = -w * g + a[i];
    return 1.0f / (1.0f + w * g);
}

/* A top-down recursion removes the warping from the taps, which are then scaled by the returned
   gain. FromMonic undoes this exactly by dividing and then recursing bottom-up, so the direction
   of both loops matters. With w = 0 the gain is 1 and the taps are unchanged. */
static void ToMonic(float *c, float *gain, float w, int32_t order)
{
    for (int32_t i = order - 1; i > 0; i--)
        c[i - 1] -= w * c[i];
    *gain = (1.0f - w * w) / (1.0f + w * c[0]);
    for (int32_t i = 0; i < order; i++)
        c[i] *= *gain;
}

static void FromMonic(float *c, float gain, float w, int32_t order)
{
    for (int32_t i = 0; i < order; i++)
        c[i] /= gain;
    for (int32_t i = 1; i < order; i++)
        c[i - 1] += w * c[i];
}

/* Each round finds the largest tap magnitude over both filters. If it is above 3.999, both filters
   go back to warped form, get the same bandwidth expansion and are converted again. */
void SilkShaping_LimitWarped(float *ar2, float *ar1, float w, int32_t order)
{
    float g2, g1;
    ToMonic(ar2, &g2, w, order);
    ToMonic(ar1, &g1, w, order);
    for (int32_t round = 0; round < LIMIT_ROUNDS; round++) {
        float maxAbs = -1.0f;
        int32_t at = 0;
        for (int32_t i = 0; i < order; i++) {
            float v = fmaxf(fabsf(ar2[i]), fabsf(ar1[i]));
            if (v > maxAbs) {
                maxAbs = v;
                at = i;
            }
        }
        if (maxAbs <= LIMIT)
            return;
        FromMonic(ar2, g2, w, order);
        FromMonic(ar1, g1, w, order);
        /* Expansion grows with the excess, for earlier taps and in later rounds. Round 0 with
           maxAbs 5 at tap 0 gives 0.99 − 0.8·1.001/5 ≈ 0.830. */
        float chirp = 0.99f - (0.8f + 0.1f * round) * (maxAbs - LIMIT) / (maxAbs * (at + 1));
        SilkLpc_BandwidthExpandFloat(ar2, order, chirp);
        SilkLpc_BandwidthExpandFloat(ar1, order, chirp);
        ToMonic(ar2, &g2, w, order);
        ToMonic(ar1, &g1, w, order);
    }
}

/* Splits the residual into ten blocks of 2*khz samples, 20 ms in all. The absolute log2 energy
   jumps between neighbours are summed and mapped through a sigmoid, giving 0.5 at a total of 5.
   Each block's energy starts at n, so silence gives log2(n) instead of a log of zero. */
static float Sparseness(const float *res, int32_t khz)
{
    int32_t n = 2 * khz;
    float variation = 0.0f, prev = 0.0f;
    for (int32_t k = 0; k < 10; k++) {
        double e = n;
        for (int32_t i = 0; i < n; i++)
            e += (double)res[k * n + i] * res[k * n + i];
        float logE = (float)log2(e);
        if (k > 0)
            variation += fabsf(logE - prev);
        prev = logE;
    }
    return Sigmoid(0.4f * (variation - 5.0f));
}

void SilkShaping_Analyse(SilkShapingState *state, SilkShapingFrame *out, const SilkShapingInput *in,
                         const float *pitchResidual, const float *x)
{
    /* Clamps order to an even value in 2..16: 11 becomes 10 and 1 becomes 2, since the warped
       filters work in pairs. */
    int32_t order = in->shapingOrder;
    if (order > MAX_ORDER)
        order = MAX_ORDER;
    order &= ~1;
    if (order < 2)
        order = 2;
    int32_t khz = in->rateKhz, sub = in->subframeLength;
    float activity = in->speechActivity;
    memset(out, 0, sizeof(*out));

    /* Each buffered millisecond costs 0.05 dB. For example, 20 dB with 40 ms buffered gives 18 dB,
       where codingQuality is 0.5. */
    float snr = in->snrDb - 0.05f * in->bufferedMs;
    if (activity > 0.5f)
        snr -= in->fecSnrCompensation;
    out->currentSnrDb = snr;
    out->inputQuality = 0.5f * (in->bandQuality[0] + in->bandQuality[1]);
    out->codingQuality = Sigmoid(0.25f * (snr - 18.0f));
    float cq = out->codingQuality, iq = out->inputQuality;
    float adjusted = snr - 4.0f * cq * (0.5f + 0.5f * iq) * (1.0f - activity) * (1.0f - activity);
    if (in->signalType == SILK_VOICED) {
        adjusted += 2.0f * in->ltpCorrelation;
        out->offsetType = 0;
        out->sparseness = 0.0f;
    } else {
        adjusted += (6.0f - 0.4f * snr) * (1.0f - iq);
        out->sparseness = Sparseness(pitchResidual, khz);
        /* Above 0.75, which means a total variation above about 7.75, offset type 0 is chosen. */
        out->offsetType = out->sparseness > 0.75f ? 0 : 1;
        adjusted += 2.0f * (out->sparseness - 0.5f);
    }

    float strength = 0.001f * in->predictionGain;
    float base = 0.95f / (1.0f + strength * strength);
    float delta = 0.01f * (1.0f - 0.75f * cq);
    /* ar1 gets e2 and then e1, so its net expansion factor is base − delta. With predictionGain 0
       and cq 0.5, ar2 gets 0.95625 and ar1 gets 0.94375. */
    float e2 = base + delta, e1 = (base - delta) / e2;
    float warping = in->warpingQ16 == 0 ? 0.0f : in->warpingQ16 / 65536.0f + 0.01f * cq;

    /* With windowLength at 5 ms plus twice the look-ahead, slope equals the look-ahead. The window
       is a sine rise, 5 ms flat and a sine fall, starting lookAhead samples before subframe k. */
    int32_t slope = (in->windowLength - 5 * khz) / 2;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        float win[MAX_WINDOW], r[MAX_ORDER + 1];
        const float *src = x - in->lookAhead + k * sub;
        SilkPitch_SineWindow(win, src, 1, slope);
        memcpy(win + slope, src + slope, sizeof(float) * (size_t)(5 * khz));
        SilkPitch_SineWindow(win + slope + 5 * khz, src + slope + 5 * khz, 0, slope);
        if (warping > 0.0f) {
            SilkShaping_WarpedAutocorrelation(r, win, warping, in->windowLength, order);
        } else {
            for (int32_t lag = 0; lag <= order; lag++) {
                double s = 0.0;
                for (int32_t i = 0; i + lag < in->windowLength; i++)
                    s += (double)win[i] * win[i + lag];
                r[lag] = (float)s;
            }
        }
        /* Slightly raises the zero-lag term, a tiny noise floor that keeps the Levinson recursion
           well conditioned. */
        r[0] *= 1.00001f;
        float *ar2 = out->ar2[k], *ar1 = out->ar1[k];
        float energy = SilkLpc_Levinson(ar2, r, order);
        float gain = sqrtf(energy);
        if (warping > 0.0f)
            gain *= WarpedGain(ar2, warping, order);
        SilkLpc_BandwidthExpandFloat(ar2, order, e2);
        memcpy(ar1, ar2, sizeof(float) * (size_t)order);
        SilkLpc_BandwidthExpandFloat(ar1, order, e1);
        /* prefilterGain compares the two filters' inverse prediction gains before LimitWarped
           changes them. */
        float inv2 = SilkLpc_InverseGainFloat(ar2, order), inv1 = SilkLpc_InverseGainFloat(ar1, order);
        out->prefilterGain[k] = 1.0f - 0.7f * (1.0f - inv2 / inv1);
        SilkShaping_LimitWarped(ar2, ar1, warping, order);
        out->gain[k] = gain;
    }

    /* Every 6.25 dB of adjusted SNR halves the gains. addend sets a floor that follows
       averageGain, which moves in proportion to speechActivity. */
    float multiplier = exp2f(-0.16f * adjusted);
    float addend = exp2f(0.64f) + exp2f(-8.0f) * state->averageGain;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        out->gain[k] = out->gain[k] * multiplier + addend;
        state->averageGain += activity * 0.001f * (out->gain[k] - state->averageGain);
    }

    float pfMultiplier = 1.05f + 0.1f * cq;
    if (in->signalType != SILK_VOICED && in->inputTilt <= 0.0f) {
        /* Less emphasis of the top band for fricatives at the wide rates. */
        float s = -in->inputTilt * activity * (1.0f - out->sparseness);
        if (khz == 24)
            pfMultiplier *= exp2f(-0.32f * s);
        else if (khz == 16)
            pfMultiplier *= exp2f(-0.16f * s);
    }
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
        out->prefilterGain[k] *= pfMultiplier;

    /* Rises from 1.5 at bandQuality[0] = 0 to 3 at 1. */
    float lfStrength = 3.0f * (1.0f + 0.5f * (in->bandQuality[0] - 1.0f));
    float tilt;
    if (in->signalType == SILK_VOICED) {
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
            /* A zero or negative lag counts as 1 so the division stays finite. At 16 kHz with lag
               160 and lfStrength 3: b = 0.03125, lfMa = −0.96875 and lfAr = 0.875. */
            int32_t lag = in->pitchLag[k] > 0 ? in->pitchLag[k] : 1;
            float b = 0.2f / khz + 3.0f / lag;
            out->lfMa[k] = b - 1.0f;
            out->lfAr[k] = 1.0f - b - b * lfStrength;
        }
        tilt = -0.3f - 0.245f * activity;
    } else {
        float b = 1.3f / khz;
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
            out->lfMa[k] = b - 1.0f;
            out->lfAr[k] = 1.0f - b - 0.6f * b * lfStrength;
        }
        tilt = -0.3f;
    }
    float boost = 0.1f * (1.0f - cq) * in->ltpCorrelation + 0.1f * (1.0f - iq);
    float harmonic = 0.0f;
    if (in->signalType == SILK_VOICED)
        harmonic = (0.3f + 0.2f * (1.0f - (1.0f - cq) * iq)) * sqrtf(fmaxf(in->ltpCorrelation, 0.0f));
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        /* Each subframe closes 40% of the gap to the target, so starting from 0, a constant target
           is reached to 1 − 0.6^4 ≈ 87% after one frame. */
        state->harmonicBoostSmooth += SMOOTHING * (boost - state->harmonicBoostSmooth);
        state->harmonicGainSmooth += SMOOTHING * (harmonic - state->harmonicGainSmooth);
        state->tiltSmooth += SMOOTHING * (tilt - state->tiltSmooth);
        out->harmonicBoost[k] = state->harmonicBoostSmooth;
        out->harmonicGain[k] = state->harmonicGainSmooth;
        out->tilt[k] = state->tiltSmooth;
    }
}
