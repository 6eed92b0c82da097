/* Reading one frame's symbols and turning them into filter parameters. */
#include <string.h>

#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkFixed.h"
#include "SilkCodec/SilkLpc.h"
#include "SilkCodec/SilkPulses.h"

#define GAIN_INV_SCALE_Q16 1774673
#define GAIN_OFFSET_Q7 2176
#define GAIN_TOP_Q7 3967
#define BWE_AFTER_LOSS_Q16 63570

/* Indexed by the decoded rate index; ReadParameters rejects any index above 3 before it gets here. */
static const int32_t kRatesKhz[4] = {8, 12, 16, 24};

/* Reconfigures only on a real change, so calling it again with the current rate keeps all history.
   Lengths follow from the rate: at 16 kHz a frame is 320 samples and a subframe 80. */
void SilkDecoder_ChangeRate(SilkDecoderState *dec, int32_t rateKhz)
{
    if (dec->rateKhz == rateKhz)
        return;
    dec->rateKhz = rateKhz;
    dec->frameLength = 20 * rateKhz;
    dec->subframeLength = 5 * rateKhz;
    /* Only 8 kHz uses the order-10 NLSF codebooks; every other rate uses order 16. */
    if (rateKhz == 8) {
        dec->lpcOrder = 10;
        dec->nlsfBook[SILK_VOICED] = &SilkTable_Nlsf10Voiced;
        dec->nlsfBook[SILK_UNVOICED] = &SilkTable_Nlsf10Unvoiced;
    } else {
        dec->lpcOrder = 16;
        dec->nlsfBook[SILK_VOICED] = &SilkTable_Nlsf16Voiced;
        dec->nlsfBook[SILK_UNVOICED] = &SilkTable_Nlsf16Unvoiced;
    }
    /* Filter histories and previous NLSFs belong to the old rate, so they are cleared. Setting
       firstFrame stops the next frame from interpolating against the zeroed NLSFs. */
    memset(dec->lpcHistoryQ14, 0, SILK_MAX_ORDER * sizeof(int32_t));
    for (int32_t i = 0; i < SILK_MAX_FRAME; i++)
        dec->outputHistory[i] = 0;
    memset(dec->prevNlsfQ15, 0, sizeof(dec->prevNlsfQ15));
    dec->prevLag = 100;
    dec->lastGainIndex = 1;
    dec->prevSignalType = 0;
    dec->firstFrame = 1;
    /* Any rate other than 8, 12 or 16 falls to row 3. */
    int32_t row = rateKhz == 8 ? 0 : (rateKhz == 12 ? 1 : (rateKhz == 16 ? 2 : 3));
    dec->highPassA = SilkTable_HighPassAQ13[row];
    dec->highPassB = SilkTable_HighPassBQ13;
}

/* Gain indices accumulate in lastGainIndex. Only subframe 0 of a first frame (framesDecoded 0) is
   absolute. Every other index is a delta biased by 4, so 4 keeps the gain and 3 lowers it one
   step: lastGainIndex 20 with index 6 gives 22. The log value is capped at GAIN_TOP_Q7 before
   conversion to linear Q16. */
static void DequantiseGains(SilkDecoderState *dec, SilkFrameParams *p)
{
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        if (k == 0 && dec->framesDecoded == 0)
            dec->lastGainIndex = p->indices.gainIndex[0];
        else
            dec->lastGainIndex = SilkFix_AddWrap(dec->lastGainIndex, p->indices.gainIndex[k] - 4);
        int32_t logQ7 = SilkFix_MulWB(GAIN_INV_SCALE_Q16, dec->lastGainIndex) + GAIN_OFFSET_Q7;
        p->gainQ16[k] = SilkFix_Log2Lin(logQ7 < GAIN_TOP_Q7 ? logQ7 : GAIN_TOP_Q7);
    }
}

/* Returns the pitch-lag CDF for the rate and, through start, the start value passed with it to the
   symbol decoder. Unrecognised rates get the 24 kHz table. */
static const uint16_t *LagCdf(int32_t rateKhz, int32_t *start)
{
    switch (rateKhz) {
    case 8: *start = 43; return SilkTable_PitchLagCdf8;
    case 12: *start = 64; return SilkTable_PitchLagCdf12;
    case 16: *start = 86; return SilkTable_PitchLagCdf16;
    default: *start = 128; return SilkTable_PitchLagCdf24;
    }
}

/* Reads lag, contour, periodicity, one LTP index per subframe and the LTP scale. The range decoder
   is sequential, so this order is fixed. */
static void ReadPitch(SilkDecoderState *dec, SilkFrameParams *p)
{
    SilkFrameIndices *ix = &p->indices;
    int32_t start;
    const uint16_t *cdf = LagCdf(dec->rateKhz, &start);
    SilkRangeDecoder_GetSymbol(&ix->lagIndex, &dec->rc, cdf, start);
    if (dec->rateKhz == 8)
        SilkRangeDecoder_GetSymbol(&ix->contourIndex, &dec->rc, SilkTable_PitchContourCdf8, 5);
    else
        SilkRangeDecoder_GetSymbol(&ix->contourIndex, &dec->rc, SilkTable_PitchContourCdf, 17);
    /* The lag index is offset by 2 * rateKhz, and each subframe then adds its contour entry. At 16
       kHz, index 50 gives a base lag of 82. */
    int32_t lag = ix->lagIndex + 2 * dec->rateKhz;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        p->pitchLag[k] = lag + (dec->rateKhz == 8 ? SilkTable_PitchContour8[k][ix->contourIndex]
                                                  : SilkTable_PitchContour[k][ix->contourIndex]);
    }
    SilkRangeDecoder_GetSymbol(&ix->periodicity, &dec->rc, SilkTable_PeriodicityCdf, 1);
    /* Periodicity chooses both the codebook and the CDF for the LTP indices. Each index selects
       SILK_LTP_TAPS consecutive taps. */
    const int16_t *book = SilkTable_LtpCodebookQ14[ix->periodicity];
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        SilkRangeDecoder_GetSymbol(&ix->ltpIndex[k], &dec->rc, SilkTable_LtpGainCdf[ix->periodicity],
                                   SilkTable_LtpGainCdfStart[ix->periodicity]);
        memcpy(&p->ltpTapsQ14[k * SILK_LTP_TAPS], &book[ix->ltpIndex[k] * SILK_LTP_TAPS],
               SILK_LTP_TAPS * sizeof(int16_t));
    }
    SilkRangeDecoder_GetSymbol(&ix->ltpScaleIndex, &dec->rc, SilkTable_LtpScaleCdf, 2);
    p->ltpScaleQ14 = SilkTable_LtpScaleQ14[ix->ltpScaleIndex];
}

/* Clears p, then decodes one frame's symbols in stream order. Only a first frame (framesDecoded 0)
   carries the rate, reads its type with an unconditioned CDF and reads an absolute first gain.
   Later frames condition the type on prevTypeOffset and use delta gains. */
void SilkDecoder_ReadParameters(SilkDecoderState *dec, SilkFrameParams *p, int32_t *pulses, int32_t fullDecoding)
{
    SilkFrameIndices *ix = &p->indices;
    SilkRangeCoder *rc = &dec->rc;
    memset(p, 0, sizeof(*p));
    if (dec->framesDecoded == 0) {
        SilkRangeDecoder_GetSymbol(&ix->rateIndex, rc, SilkTable_SamplingRateCdf, 2);
        /* On an invalid rate the error is set and nothing after it is decoded, so p stays zeroed. */
        if (ix->rateIndex > 3) {
            rc->error = SILK_RC_ERR_DEC_RATE;
            return;
        }
        SilkDecoder_ChangeRate(dec, kRatesKhz[ix->rateIndex]);
    }
    int32_t typeOffset;
    if (dec->framesDecoded == 0)
        SilkRangeDecoder_GetSymbol(&typeOffset, rc, SilkTable_TypeOffsetCdf, 2);
    else
        SilkRangeDecoder_GetSymbol(&typeOffset, rc, SilkTable_TypeOffsetJointCdf[dec->prevTypeOffset], 2);
    /* The joint symbol packs signal type and offset: 3 means signal type 1 with offset type 1. */
    ix->signalType = typeOffset >> 1;
    ix->offsetType = typeOffset & 1;
    dec->prevTypeOffset = typeOffset;

    if (dec->framesDecoded == 0)
        SilkRangeDecoder_GetSymbol(&ix->gainIndex[0], rc, SilkTable_GainCdf[ix->signalType], 32);
    else
        SilkRangeDecoder_GetSymbol(&ix->gainIndex[0], rc, SilkTable_DeltaGainCdf, 5);
    for (int32_t k = 1; k < SILK_SUBFRAMES; k++)
        SilkRangeDecoder_GetSymbol(&ix->gainIndex[k], rc, SilkTable_DeltaGainCdf, 5);
    DequantiseGains(dec, p);

    /* The NLSF codebook comes from the pair that ChangeRate set for this rate, chosen by signal
       type. */
    const SilkNlsfCodebook *book = dec->nlsfBook[ix->signalType];
    for (int32_t s = 0; s < book->stages; s++)
        SilkRangeDecoder_GetSymbol(&ix->nlsfIndex[s], rc, book->stage[s].cdf, book->stage[s].middle);
    SilkNlsf_Decode(p->nlsfQ15, book, ix->nlsfIndex);
    SilkRangeDecoder_GetSymbol(&ix->nlsfInterpolation, rc, SilkTable_NlsfInterpolationCdf, 4);
    /* The interpolation symbol is still read to keep the decoder in step, but after a reset 4 (no
       interpolation) overrides it. */
    if (dec->firstFrame)
        ix->nlsfInterpolation = 4;
    /* Without fullDecoding no LPC filters are built. prevNlsfQ15 is still updated below, so later
       frames interpolate correctly. */
    if (fullDecoding) {
        SilkNlsf_ToLpcStable(p->lpcQ12[1], p->nlsfQ15, dec->lpcOrder);
        if (ix->nlsfInterpolation < 4) {
            int32_t first[SILK_MAX_ORDER];
            for (int32_t i = 0; i < dec->lpcOrder; i++)
                first[i] = dec->prevNlsfQ15[i] + ((ix->nlsfInterpolation * (p->nlsfQ15[i] - dec->prevNlsfQ15[i])) >> 2);
            SilkNlsf_ToLpcStable(p->lpcQ12[0], first, dec->lpcOrder);
        } else {
            memcpy(p->lpcQ12[0], p->lpcQ12[1], sizeof(p->lpcQ12[0]));
        }
    }
    memcpy(dec->prevNlsfQ15, p->nlsfQ15, sizeof(dec->prevNlsfQ15));
    /* After losses both filter halves are bandwidth-expanded. */
    if (dec->lossCount > 0) {
        SilkLpc_BandwidthExpand(p->lpcQ12[0], dec->lpcOrder, BWE_AFTER_LOSS_Q16);
        SilkLpc_BandwidthExpand(p->lpcQ12[1], dec->lpcOrder, BWE_AFTER_LOSS_Q16);
    }

    if (ix->signalType == SILK_VOICED)
        ReadPitch(dec, p);
    SilkRangeDecoder_GetSymbol(&ix->seed, rc, SilkTable_SeedCdf, 2);
    SilkPulses_Decode(pulses, &ix->rateLevel, rc, ix->signalType, ix->offsetType, dec->frameLength);
    SilkRangeDecoder_GetSymbol(&ix->vadFlag, rc, SilkTable_VadFlagCdf, 1);
    SilkRangeDecoder_GetSymbol(&ix->terminator, rc, SilkTable_FrameTerminationCdf, 2);
    dec->vadFlag = ix->vadFlag;
    dec->lastTerminator = ix->terminator;

    /* A negative bytesLeft means more was read than the buffer held. The overrun code is set only
       when no earlier error exists, so the first error is kept. Exactly zero bytes left triggers
       the padding check. */
    int32_t used;
    SilkRangeCoder_UsedLength(rc, &used);
    dec->bytesLeft = rc->bufferLength - used;
    if (dec->bytesLeft < 0) {
        if (!rc->error)
            rc->error = SILK_RC_ERR_DEC_OVERRUN;
    } else if (dec->bytesLeft == 0) {
        SilkRangeDecoder_CheckPadding(rc);
    }
}
