/* Noise-shaping quantiser: common per-subframe preparation and the sample-by-sample version.
 * The reconstruction runs the decoder's synthesis step for step, so both share one signal. */
#include <string.h>

#include "SilkCodec/SilkQuantiserPrivate.h"

void SilkQuantiser_Reset(SilkQuantiserState *q)
{
    memset(q, 0, sizeof(*q));
    /* prevInvGainQ16 starts at 1.0 in Q16. Prepare clamps the inverse gain to 32767 at most, so
       the first subframe after a reset always rescales. */
    q->prevLag = 100;
    q->prevInvGainQ16 = 65536;
}

int32_t SilkQuantiser_SubframeLag(const SilkQuantiserFrame *f, int32_t k, int32_t lag)
{
    if (f->signalType != SILK_VOICED)
        return lag;
    /* Voiced subframes use their own pitch lag, limited to [SILK_LTP_TAPS, frameLength -
       SILK_LTP_TAPS]. Other frames keep the lag passed in. */
    return SilkFix_Limit(f->pitchLag[k], SILK_LTP_TAPS, f->frameLength - SILK_LTP_TAPS);
}

/* The decoder's MA re-whitening filter, state cleared first. */
static void MaPrediction(int16_t *out, const int16_t *in, const int16_t *aQ12, int32_t length, int32_t order)
{
    int32_t state[SILK_MAX_ORDER] = {0};
    /* Transposed FIR: state[d] accumulates Q12 prediction terms from past inputs, and each output
       is the input minus state[0], rounded back from Q12 and saturated to 16 bits. */
    for (int32_t k = 0; k < length; k++) {
        int32_t x = in[k];
        int32_t v = SilkFix_RshiftRound(SilkFix_SubWrap(SilkFix_Shl(x, 12), state[0]), 12);
        for (int32_t d = 0; d < order - 1; d++)
            state[d] = SilkFix_AddWrap(state[d + 1], x * aQ12[d]);
        state[order - 1] = x * aQ12[order - 1];
        out[k] = (int16_t)SilkFix_Sat16(v);
    }
}

int32_t SilkQuantiser_Prepare(SilkQuantiserState *q, const SilkQuantiserFrame *f, int32_t k, int32_t lag,
                              int32_t *ltpQ16, int32_t ltpAt, const int16_t *x, int32_t *xScQ10,
                              int32_t pathsOwnMemories)
{
    int32_t n = f->frameLength, sub = f->subframeLength, order = f->order;
    /* Interpolated frames use lpcQ12[0] for subframes 0 and 1 and lpcQ12[1] for 2 and 3. Otherwise
       lpcQ12[1] is used throughout. */
    const int16_t *aQ12 = f->lpcQ12[f->interpolated ? (k >> 1) : 1];
    int32_t gainQ16 = f->gainQ16[k];
    /* The gain is floored at 1 before inversion, and the result is clamped so the int16 cast when
       scaling x keeps its value. */
    int32_t invGainQ16 = SilkFix_InverseVarQ(gainQ16 > 1 ? gainQ16 : 1, 32);
    if (invGainQ16 > 32767)
        invGainQ16 = 32767;

    q->rewhitened = 0;
    /* The mask is k & 1 for interpolated frames and k & 3 otherwise. Rewhitening therefore happens
       at subframes 0 and 2, or only at 0: exactly where the LPC filter may change. */
    if (f->signalType == SILK_VOICED && (k & (3 - (f->interpolated << 1))) == 0) {
        int16_t whitened[SILK_MAX_FRAME];
        /* Starts far enough back to cover lag + SILK_LTP_TAPS/2 history samples plus order
           warm-up, clamped to [0, n - order]. The window read from outputHistory ends just before
           subframe k. */
        int32_t start = SilkFix_Limit(n - lag - order - SILK_LTP_TAPS / 2, 0, n - order);
        MaPrediction(&whitened[start], &q->outputHistory[start + k * sub], aQ12, n - start, order);
        int32_t invGainQ32 = SilkFix_Shl(invGainQ16, 16);
        if (k == 0)
            invGainQ32 = SilkFix_Shl(SilkFix_MulWB(invGainQ32, f->ltpScaleQ14), 2);
        /* Fills ltpQ16 backwards from just below ltpAt with the newest whitened samples, at most
           lag + SILK_LTP_TAPS/2 of them. */
        for (int32_t i = 0; i < lag + SILK_LTP_TAPS / 2 && i < n - start; i++)
            ltpQ16[ltpAt - i - 1] = SilkFix_MulWB(invGainQ32, whitened[n - i - 1]);
        q->rewhitened = 1;
    }

    int32_t adjustQ16 = 1 << 16;
    if (invGainQ16 != q->prevInvGainQ16) {
        /* adjustQ16 is the new over the old inverse gain in Q16. Example: 16384 to 32768 gives
           131072, doubling the stored history so it matches the new scale. */
        adjustQ16 = SilkFix_DivVarQ(invGainQ16, q->prevInvGainQ16, 16);
        for (int32_t i = q->shapingIndex - n; i < q->shapingIndex; i++)
            q->shapingHistoryQ10[i] = SilkFix_MulWW(adjustQ16, q->shapingHistoryQ10[i]);
        /* Skipped after rewhitening, which already used the new inverse gain. */
        if (f->signalType == SILK_VOICED && !q->rewhitened) {
            for (int32_t i = 0; i < lag + SILK_LTP_TAPS / 2 && i < ltpAt; i++)
                ltpQ16[ltpAt - i - 1] = SilkFix_MulWW(adjustQ16, ltpQ16[ltpAt - i - 1]);
        }
        /* Callers passing a non-zero pathsOwnMemories rescale these memories themselves. The
           simple quantiser passes 0. */
        if (!pathsOwnMemories) {
            q->lfStateQ12 = SilkFix_MulWW(adjustQ16, q->lfStateQ12);
            for (int32_t i = 0; i < SILK_LPC_MEMORY; i++)
                q->lpcMemoryQ14[i] = SilkFix_MulWW(adjustQ16, q->lpcMemoryQ14[i]);
            for (int32_t i = 0; i < SILK_SHAPING_MAX_ORDER; i++)
                q->arMemoryQ14[i] = SilkFix_MulWW(adjustQ16, q->arMemoryQ14[i]);
        }
    }
    for (int32_t i = 0; i < sub; i++)
        xScQ10[i] = (x[i] * (int32_t)(int16_t)invGainQ16) >> 6;
    q->prevInvGainQ16 = invGainQ16;
    return adjustQ16;
}

void SilkQuantiser_Finish(SilkQuantiserState *q, const SilkQuantiserFrame *f)
{
    int32_t n = f->frameLength;
    /* A non-voiced frame leaves lag 0, which turns off the harmonic shaping term in the next frame
       if it is also unvoiced. */
    q->prevLag = f->signalType == SILK_VOICED ? f->pitchLag[SILK_SUBFRAMES - 1] : 0;
    /* Moves the current frame into the history half. The buffers must hold 2n entries, and Simple
       resets shapingIndex to n each frame. */
    memmove(q->outputHistory, &q->outputHistory[n], (size_t)n * sizeof(int16_t));
    memmove(q->shapingHistoryQ10, &q->shapingHistoryQ10[n], (size_t)n * sizeof(int32_t));
}

static void SimpleSubframe(SilkQuantiserState *q, const SilkQuantiserFrame *f, int32_t k, int32_t lag,
                           int32_t *ltpQ16, int32_t *ltpAt, const int32_t *xScQ10, int8_t *pulses, int16_t *out)
{
    int32_t sub = f->subframeLength, order = f->order, shOrder = f->shapingOrder;
    const int16_t *aQ12 = f->lpcQ12[f->interpolated ? (k >> 1) : 1];
    const int16_t *ar = f->arQ13[k];
    const int16_t *taps = &f->ltpTapsQ14[k * SILK_LTP_TAPS];
    int32_t lf = f->lfPackedQ14[k], tilt = f->tiltQ14[k], gainQ16 = f->gainQ16[k];
    int32_t harm = ((f->harmonicQ14[k] >> 2) & 0xFFFF) | SilkFix_Shl(f->harmonicQ14[k] >> 1, 16);
    int32_t offset = SilkTable_QuantOffsetQ10[f->signalType][f->offsetType];
    int32_t lambda = f->lambdaQ10;
    /* Decision regions: below t1 and above t3 the residual is rounded after a lambda/2 shift, and
       between t1 and t2 it gives -1, otherwise 0. Example: lambda 1024 gives t1 -2048 and t3 1024.
       Then r 1500 gives 1, and r -3000 gives -2. */
    int32_t t1 = -1536 - (lambda >> 1);
    int32_t t2 = -512 - (lambda >> 1) + ((offset * lambda) >> 10);
    int32_t t3 = 512 + (lambda >> 1);
    int32_t *mem = q->lpcMemoryQ14;

    for (int32_t i = 0; i < sub; i++) {
        q->seed = SilkQuantiser_NextRandom(q->seed);
        /* dither is 0 or -1. The xor-and-subtract below negates r when it is -1, and the same step
           on exc undoes the flip. */
        int32_t dither = q->seed >> 31;

        int32_t lpc = 0;
        for (int32_t j = 0; j < order; j++)
            lpc = SilkFix_MlaWB(lpc, mem[SILK_LPC_MEMORY + i - 1 - j], aQ12[j]);
        int32_t ltp = 0;
        if (f->signalType == SILK_VOICED) {
            /* h sits SILK_LTP_TAPS/2 samples past the lag-delayed position, and the taps walk
               backwards across it. */
            const int32_t *h = &ltpQ16[*ltpAt - lag + SILK_LTP_TAPS / 2];
            for (int32_t j = 0; j < SILK_LTP_TAPS; j++)
                ltp = SilkFix_MlaWB(ltp, h[-j], taps[j]);
        }

        /* Pushes the newest LPC memory value into arMemoryQ14[0] while shifting the older entries
           down as they are used. */
        int32_t carry = mem[SILK_LPC_MEMORY + i - 1];
        int32_t nAr = 0;
        for (int32_t j = 0; j < shOrder; j++) {
            int32_t old = q->arMemoryQ14[j];
            q->arMemoryQ14[j] = carry;
            nAr = SilkFix_MlaWB(nAr, carry, ar[j]);
            carry = old;
        }
        nAr = SilkFix_MlaWB(nAr >> 1, q->lfStateQ12, tilt);
        int32_t nLf = SilkFix_Shl(SilkFix_MulWB(q->shapingHistoryQ10[q->shapingIndex - 1], lf), 2);
        nLf = SilkFix_AddWrap(nLf, SilkFix_MulWT(q->lfStateQ12, lf));
        int32_t nLtp = 0;
        if (lag > 0) {
            /* Reads the shaping history lag-1, lag and lag+1 samples back. The outer two share one
               packed weight, the middle one the other. */
            const int32_t *s = &q->shapingHistoryQ10[q->shapingIndex - lag + 1];
            nLtp = SilkFix_MulWB(SilkFix_AddWrap(s[0], s[-2]), harm);
            nLtp = SilkFix_AddWrap(nLtp, SilkFix_MulWT(s[-1], harm));
            nLtp = SilkFix_Shl(nLtp, 6);
        }

        int32_t pred = SilkFix_AddWrap(SilkFix_SubWrap(ltp, nLtp) >> 4, lpc);
        pred = SilkFix_SubWrap(SilkFix_SubWrap(pred, nAr), nLf);
        int32_t r = SilkFix_SubWrap(xScQ10[i], pred);
        r = SilkFix_SubWrap(SilkFix_SubWrap(r ^ dither, dither), offset);
        r = SilkFix_Limit(r, -(64 << 10), 64 << 10);

        int32_t qv;
        if (r < t1)
            qv = SilkFix_RshiftRound(r + (lambda >> 1), 10);
        else if (r < t2)
            qv = -1;
        else if (r > t3)
            qv = SilkFix_RshiftRound(r - (lambda >> 1), 10);
        else
            qv = 0;
        pulses[i] = (int8_t)qv;

        /* Rebuilds the excitation from the decision exactly as quantised, then adds the LTP and
           LPC predictions to get the reconstructed sample. */
        int32_t exc = qv * 1024 + offset;
        exc = (exc ^ dither) - dither;
        int32_t lpcExc = SilkFix_AddWrap(exc, SilkFix_RshiftRound(ltp, 4));
        int32_t xq = SilkFix_AddWrap(lpcExc, lpc);
        out[i] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(SilkFix_MulWW(xq, gainQ16), 10));

        mem[SILK_LPC_MEMORY + i] = SilkFix_Shl(xq, 4);
        int32_t shaped = SilkFix_SubWrap(xq, nAr);
        q->lfStateQ12 = SilkFix_Shl(shaped, 2);
        q->shapingHistoryQ10[q->shapingIndex++] = SilkFix_SubWrap(shaped, nLf);
        ltpQ16[(*ltpAt)++] = SilkFix_Shl(lpcExc, 6);
        /* Mixing the pulse into the seed makes the next dither depend on this decision. */
        q->seed = SilkFix_AddWrap(q->seed, qv);
    }
    /* Slides the LPC memory so its last SILK_LPC_MEMORY values start the next subframe. */
    memmove(mem, &mem[sub], SILK_LPC_MEMORY * sizeof(int32_t));
}

void SilkQuantiser_Simple(SilkQuantiserState *q, SilkQuantiserFrame *f, const int16_t *x, int8_t *pulses)
{
    int32_t n = f->frameLength, sub = f->subframeLength;
    /* The first n entries hold history written by rewhitening, and the current frame is appended
       from ltpAt = n. The buffer is zeroed each frame. */
    int32_t ltpQ16[2 * SILK_MAX_FRAME];
    int32_t xScQ10[SILK_MAX_SUBFRAME];
    int32_t ltpAt = n, lag = q->prevLag;
    memset(ltpQ16, 0, sizeof(ltpQ16));
    q->seed = f->seed;
    q->shapingIndex = n;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        lag = SilkQuantiser_SubframeLag(f, k, lag);
        SilkQuantiser_Prepare(q, f, k, lag, ltpQ16, ltpAt, &x[k * sub], xScQ10, 0);
        SimpleSubframe(q, f, k, lag, ltpQ16, &ltpAt, xScQ10, &pulses[k * sub], &q->outputHistory[n + k * sub]);
    }
    SilkQuantiser_Finish(q, f);
}

void SilkQuantiser_Run(SilkQuantiserState *q, SilkQuantiserFrame *f, const int16_t *x, int8_t *pulses)
{
    /* The sample-by-sample path handles only one path without warping. Everything else goes to the
       delayed-decision quantiser. */
    if (f->paths <= 1 && f->warpingQ16 == 0)
        SilkQuantiser_Simple(q, f, x, pulses);
    else
        SilkQuantiser_Delayed(q, f, x, pulses);
}
