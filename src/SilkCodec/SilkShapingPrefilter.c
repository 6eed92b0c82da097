/* Prefilter: warped LPC analysis with the analysis shaping filter, tilt and low-frequency
 * shaping, and harmonic shaping from a circular history of its own output. */
#include <string.h>

#include "SilkCodec/SilkShaping.h"

/* Wraps harmonic-buffer indices, which works only because SILK_HARMONIC_BUFFER is a power of two. */
#define MASK (SILK_HARMONIC_BUFFER - 1)
#define MAX_ORDER SILK_SHAPING_MAX_ORDER

void SilkShaping_PrefilterReset(SilkPrefilterState *state)
{
    memset(state, 0, sizeof(*state));
    /* Lag used by unvoiced frames until a voiced frame sets it. Smoothed harmonic gain decays over
       unvoiced subframes, so this lag still matters. */
    state->prevLag = 100;
}

/* Uses the same all-pass chain as SilkShaping_WarpedAutocorrelation, with s[0] holding the
   previous input. The warped taps predict x, and out is the prediction error. order must be even. */
static void WarpedAnalysis(float *out, float *s, const float *a, float w, const float *x, int32_t n, int32_t order)
{
    for (int32_t j = 0; j < n; j++) {
        float t2 = s[0] + w * s[1];
        s[0] = x[j];
        float t1 = s[1] + w * (s[2] - t2);
        s[1] = t2;
        float acc = a[0] * t2;
        for (int32_t i = 2; i < order; i += 2) {
            t2 = s[i] + w * (s[i + 1] - t1);
            s[i] = t1;
            acc += a[i - 1] * t1;
            t1 = s[i + 1] + w * (s[i + 2] - t2);
            s[i + 1] = t2;
            acc += a[i] * t2;
        }
        s[order] = t1;
        acc += a[order - 1] * t1;
        out[j] = x[j] - acc;
    }
}

void SilkShaping_Prefilter(SilkPrefilterState *st, float *out, const SilkShapingFrame *f,
                           const SilkShapingInput *in, const float *x)
{
    int32_t order = in->shapingOrder;
    if (order > MAX_ORDER)
        order = MAX_ORDER;
    order &= ~1;
    if (order < 2)
        order = 2;
    int32_t sub = in->subframeLength;
    float w = in->warpingQ16 / 65536.0f;
    float res[SILK_MAX_SUBFRAME];
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        /* Out-of-range lags become 0, which turns the harmonic term off. */
        int32_t lag = in->signalType == SILK_VOICED ? in->pitchLag[k] : st->prevLag;
        if (lag < 0 || lag > SILK_HARMONIC_BUFFER - 1)
            lag = 0;
        float h = f->harmonicGain[k] * (1.0f - f->harmonicBoost[k]);
        float fir[3] = {0.25f * h, 0.49998474f * h, 0.25f * h};
        const float *xk = x + k * sub;
        float *yk = out + k * sub;
        WarpedAnalysis(res, st->warpedMemory, f->ar1[k], w, xk, sub, order);

        /* First-order filter on the residual; lastResidual carries the previous sample across
           subframes and frames. */
        float b0 = f->prefilterGain[k];
        float b1 = -f->prefilterGain[k] * (f->harmonicBoost[k] * h + 0.05f + 0.1f * f->codingQuality);
        float prev = st->lastResidual;
        for (int32_t j = 0; j < sub; j++) {
            float y = b0 * res[j] + b1 * prev;
            prev = res[j];
            float nLtp = 0.0f;
            if (lag > 0) {
                /* idx still points at the previous output, so idx + lag - 1 is lag samples back,
                   and the three taps centre on it. */
                int32_t idx = st->harmonicIndex;
                nLtp = fir[0] * st->harmonic[(idx + lag - 2) & MASK] + fir[1] * st->harmonic[(idx + lag - 1) & MASK] +
                       fir[2] * st->harmonic[(idx + lag) & MASK];
            }
            float nTilt = st->lfArState * f->tilt[k];
            float nLf = st->lfArState * f->lfAr[k] + st->lfMaState * f->lfMa[k];
            st->lfArState = y - nTilt;
            st->lfMaState = st->lfArState - nLf;
            st->harmonicIndex = (st->harmonicIndex - 1) & MASK;
            /* The buffer keeps the signal from before the harmonic term is subtracted. */
            st->harmonic[st->harmonicIndex] = st->lfMaState;
            yk[j] = st->lfMaState - nLtp;
        }
        st->lastResidual = prev;
    }
    /* Only voiced frames update prevLag. */
    if (in->signalType == SILK_VOICED)
        st->prevLag = in->pitchLag[SILK_SUBFRAMES - 1];
}
