/* One frame: excitation, long- and short-term synthesis, concealment hooks, output high-pass. */
#include <string.h>

#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkFixed.h"

static const int32_t kRandA = 196314165;
static const int32_t kRandB = 907633515;

static int32_t NextRandom(int32_t seed)
{
    return SilkFix_AddWrap(kRandB, SilkFix_MulWrap(seed, kRandA));
}

/* ChangeRate runs before the two resets because they read lpcOrder and frameLength. */
void SilkDecoder_Init(SilkDecoderState *dec)
{
    memset(dec, 0, sizeof(*dec));
    SilkDecoder_ChangeRate(dec, 24);
    dec->firstFrame = 1;
    /* 1.0 in Q16, so the first subframe's gain adjustment is measured against unity. */
    dec->prevInvGainQ16 = 65536;
    SilkComfortNoise_Reset(dec);
    SilkConcealment_Reset(dec);
}

/* Re-whitening of past output: an MA filter with the subframe's LPC, state cleared first. */
static void MaPrediction(int16_t *out, const int16_t *in, const int16_t *aQ12, int32_t length, int32_t order)
{
    int32_t state[SILK_MAX_ORDER] = {0};
    for (int32_t k = 0; k < length; k++) {
        int32_t x = in[k];
        int32_t v = SilkFix_RshiftRound(SilkFix_SubWrap(SilkFix_Shl(x, 12), state[0]), 12);
        for (int32_t d = 0; d < order - 1; d++)
            state[d] = SilkFix_AddWrap(state[d + 1], x * aQ12[d]);
        state[order - 1] = x * aQ12[order - 1];
        out[k] = (int16_t)SilkFix_Sat16(v);
    }
}

/* Five-tap dot product over history[0] down to history[-4]; callers point two samples past the lag
   so the taps straddle it. */
static int32_t LtpPrediction(const int32_t *history, const int16_t *taps)
{
    int32_t sum = 0;
    for (int32_t j = 0; j < SILK_LTP_TAPS; j++)
        sum = SilkFix_MlaWB(sum, history[-j], taps[j]);
    return sum;
}

/* Builds the excitation, then works subframe by subframe. Each subframe rescales filter states for
   the new gain and, when needed, re-whitens past output into the LTP history. Voiced subframes add
   pitch prediction before LPC synthesis into the second half of outputHistory. */
static void CoreSynthesis(SilkDecoderState *dec, SilkFrameParams *p, int16_t *out, const int32_t *pulses)
{
    const SilkFrameIndices *ix = &p->indices;
    int32_t offsetQ10 = SilkTable_QuantOffsetQ10[ix->signalType][ix->offsetType];
    int32_t interpolated = ix->nlsfInterpolation < 4;
    int32_t n = dec->frameLength, sub = dec->subframeLength, order = dec->lpcOrder;

    int32_t seed = ix->seed;
    for (int32_t i = 0; i < n; i++) {
        seed = NextRandom(seed);
        /* Each pulse becomes Q10 plus the offset for this signal and offset type. A negative seed
           flips its sign, and adding the pulse to the seed ties later signs to the pulses. */
        int32_t e = pulses[i] * 1024 + offsetQ10;
        if (seed < 0)
            e = -e;
        dec->excitationQ10[i] = e;
        seed = SilkFix_AddWrap(seed, pulses[i]);
    }

    int16_t whitened[SILK_MAX_FRAME];
    int32_t ltpAt = n;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        const int16_t *aQ12 = p->lpcQ12[k >> 1];
        int16_t *taps = &p->ltpTapsQ14[k * SILK_LTP_TAPS];
        int32_t gainQ16 = p->gainQ16[k];
        int32_t signalType = ix->signalType;
        /* adjustQ16 is this inverse gain over the previous one, capped at 32767 first: a gain that
           halves gives 2.0. */
        int32_t invGainQ16 = SilkFix_InverseVarQ(gainQ16 > 1 ? gainQ16 : 1, 32);
        if (invGainQ16 > 32767)
            invGainQ16 = 32767;
        int32_t adjustQ16 = 1 << 16;
        if (invGainQ16 != dec->prevInvGainQ16)
            adjustQ16 = SilkFix_DivVarQ(invGainQ16, dec->prevInvGainQ16, 16);

        /* A concealed voiced frame followed by an unvoiced one: keep some pitch to avoid a click. */
        if (dec->lossCount > 0 && dec->prevSignalType == SILK_VOICED && ix->signalType == SILK_UNVOICED &&
            k < SILK_SUBFRAMES / 2) {
            memset(taps, 0, SILK_LTP_TAPS * sizeof(int16_t));
            taps[SILK_LTP_TAPS / 2] = 4096;
            signalType = SILK_VOICED;
            p->pitchLag[k] = dec->prevLag;
        }

        /* Lags outside the history only come from damaged state; keep the reads inside it. */
        int32_t lag = SilkFix_Limit(p->pitchLag[k], SILK_LTP_TAPS, n - SILK_LTP_TAPS);
        if (signalType == SILK_VOICED) {
            /* Re-whitens at subframe 0 and, when nlsfInterpolation is below 4, also at subframe 2:
               the mask is 1 in that case and 3 otherwise. */
            if ((k & (3 - (interpolated << 1))) == 0) {
                /* Starts far enough back to cover the lag, two tap offsets and order samples of
                   filter warm-up, clamped inside the frame. */
                int32_t start = SilkFix_Limit(n - lag - order - SILK_LTP_TAPS / 2, 0, n - order);
                MaPrediction(&whitened[start], &dec->outputHistory[start + k * (n >> 2)], aQ12, n - start, order);
                int32_t invGainQ32 = SilkFix_Shl(invGainQ16, 16);
                /* Subframe 0 also applies the frame's LTP scale. */
                if (k == 0)
                    invGainQ32 = SilkFix_Shl(SilkFix_MulWB(invGainQ32, p->ltpScaleQ14), 2);
                for (int32_t i = 0; i < lag + SILK_LTP_TAPS / 2 && i < n - start; i++)
                    dec->ltpHistoryQ16[ltpAt - i - 1] = SilkFix_MulWB(invGainQ32, whitened[n - i - 1]);
            } else if (adjustQ16 != 1 << 16) {
                for (int32_t i = 0; i < lag + SILK_LTP_TAPS / 2 && i < ltpAt; i++)
                    dec->ltpHistoryQ16[ltpAt - i - 1] = SilkFix_MulWW(adjustQ16, dec->ltpHistoryQ16[ltpAt - i - 1]);
            }
        }
        /* The LPC state is rescaled every subframe; with adjustQ16 at 1.0 it is left unchanged. */
        for (int32_t i = 0; i < SILK_MAX_ORDER; i++)
            dec->lpcHistoryQ14[i] = SilkFix_MulWW(adjustQ16, dec->lpcHistoryQ14[i]);
        dec->prevInvGainQ16 = invGainQ16;

        const int32_t *exc = &dec->excitationQ10[k * sub];
        int32_t *res = &dec->residualQ10[k * sub];
        if (signalType == SILK_VOICED) {
            for (int32_t i = 0; i < sub; i++) {
                /* With lag ≥ 5, every read stays at least three samples behind the position the
                   residual is appended at. */
                int32_t predQ14 = LtpPrediction(&dec->ltpHistoryQ16[ltpAt - lag + SILK_LTP_TAPS / 2], taps);
                res[i] = SilkFix_AddWrap(exc[i], SilkFix_RshiftRound(predQ14, 4));
                dec->ltpHistoryQ16[ltpAt++] = SilkFix_Shl(res[i], 6);
            }
        } else {
            memcpy(res, exc, sub * sizeof(int32_t));
        }

        int32_t *hist = dec->lpcHistoryQ14;
        int16_t *y = &dec->outputHistory[n + k * sub];
        for (int32_t i = 0; i < sub; i++) {
            int32_t predQ10 = 0;
            for (int32_t j = 0; j < order; j++)
                predQ10 = SilkFix_MlaWB(predQ10, hist[SILK_MAX_ORDER + i - 1 - j], aQ12[j]);
            int32_t v = SilkFix_AddWrap(res[i], predQ10);
            /* The Q14 copy is the filter state; the output is the Q10 value times the subframe
               gain, rounded and saturated. */
            hist[SILK_MAX_ORDER + i] = SilkFix_Shl(v, 4);
            y[i] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(SilkFix_MulWW(v, gainQ16), 10));
        }
        memmove(hist, &hist[sub], SILK_MAX_ORDER * sizeof(int32_t));
    }
    memcpy(out, &dec->outputHistory[n], n * sizeof(int16_t));
}

/* Transposed biquad on the output using highPassA and highPassB; its state carries across frames. */
static void HighPass(SilkDecoderState *dec, int16_t *x, int32_t length)
{
    const int16_t *a = dec->highPassA, *b = dec->highPassB;
    int32_t *s = dec->highPassState;
    for (int32_t k = 0; k < length; k++) {
        int32_t in = x[k];
        int32_t out32 = SilkFix_AddWrap(s[0], in * b[0]);
        s[0] = SilkFix_AddWrap(SilkFix_AddWrap(s[1], in * b[1]), SilkFix_Shl(SilkFix_MulWB(out32, -a[0]), 3));
        s[1] = SilkFix_AddWrap(SilkFix_Shl(SilkFix_MulWB(out32, -a[1]), 3), in * b[2]);
        x[k] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(out32, 13) + 1);
    }
}

int32_t SilkDecoder_Frame(SilkDecoderState *dec, int16_t *out, int32_t *outCount, const uint8_t *payload,
                          int32_t payloadLength, int32_t lost, int32_t *bytesUsed, SilkFrameParams *paramsOut)
{
    int32_t result = 0;
    int32_t pulses[SILK_MAX_FRAME];
    SilkFrameParams params;
    memset(&params, 0, sizeof(params));
    *bytesUsed = 0;
    if (!lost) {
        int32_t rateBefore = dec->rateKhz;
        /* The range decoder starts only on a packet's first frame; later frames keep reading the
           same coder. */
        if (dec->framesDecoded == 0)
            SilkRangeDecoder_Start(&dec->rc, payload, payloadLength);
        SilkDecoder_ReadParameters(dec, &params, pulses, 1);
        if (dec->rc.error) {
            /* Any range-coder error makes the frame a lost one. The rate is restored, the
               parameters are cleared, and the whole payload, at least one byte, is reported as
               used so the caller moves on. */
            result = dec->rc.error == SILK_RC_ERR_DEC_TOO_LONG ? -11 : -12;
            dec->bytesLeft = 0;
            lost = 1;
            SilkDecoder_ChangeRate(dec, rateBefore);
            memset(&params, 0, sizeof(params));
            *bytesUsed = payloadLength > 0 ? payloadLength : 1;
        } else {
            *bytesUsed = dec->rc.bufferLength - dec->bytesLeft;
            dec->framesDecoded++;
            CoreSynthesis(dec, &params, out, pulses);
            /* Refreshes the saved concealment parameters from this frame; lossCount is then
               cleared, so Smooth treats this as the first good frame after any losses. */
            SilkConcealment_Run(dec, &params, out, dec->frameLength, 0);
            dec->lossCount = 0;
            dec->prevSignalType = params.indices.signalType;
            dec->firstFrame = 0;
        }
    }
    int32_t n = dec->frameLength;
    if (lost)
        SilkConcealment_Run(dec, &params, out, n, 1);
    /* The history takes the frame before smoothing, comfort noise and high-pass, so the next frame
       re-whitens plain synthesis. */
    memcpy(dec->outputHistory, out, n * sizeof(int16_t));
    SilkConcealment_Smooth(dec, out, n);
    SilkComfortNoise_Run(dec, &params, out, n);
    HighPass(dec, out, n);
    *outCount = n;
    /* prevLag feeds the voiced-to-unvoiced joint in the next CoreSynthesis; after a loss it is the
       lag concealment finished at. */
    dec->prevLag = params.pitchLag[SILK_SUBFRAMES - 1];
    if (paramsOut)
        *paramsOut = params;
    return result;
}
