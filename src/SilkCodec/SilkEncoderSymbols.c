/* Writing one frame's symbols in stream order. */
#include "SilkCodec/SilkEncoder.h"
#include "SilkCodec/SilkPulses.h"

/* Any rate other than 8, 12 or 16 gets SilkTable_PitchLagCdf24, so every rate yields some table. */
static const uint16_t *LagCdf(int32_t rateKhz)
{
    switch (rateKhz) {
    case 8: return SilkTable_PitchLagCdf8;
    case 12: return SilkTable_PitchLagCdf12;
    case 16: return SilkTable_PitchLagCdf16;
    default: return SilkTable_PitchLagCdf24;
    }
}

/* Symbols go out in one fixed order, so whatever reads them must take them in the same order: rate
   index, type and offset, gains, NLSF stages, interpolation, the voiced-only pitch and LTP fields,
   seed, pulses and last the VAD flag. */
void SilkEncoder_WriteFrame(SilkRangeCoder *rc, const SilkFrameIndices *ix, const int8_t *pulses, int32_t rateKhz,
                            int32_t firstInPacket, int32_t prevTypeOffset)
{
    /* Only the first frame of a packet carries the rate index. */
    if (firstInPacket)
        SilkRangeEncoder_PutSymbol(rc, ix->rateIndex, SilkTable_SamplingRateCdf);
    /* Signal type and offset type share one symbol, e.g. type 2 with offset 1 gives 5. Later
       frames code it with a table chosen by the previous frame's value, which must therefore be a
       valid index. */
    int32_t typeOffset = 2 * ix->signalType + ix->offsetType;
    SilkRangeEncoder_PutSymbol(rc, typeOffset,
                               firstInPacket ? SilkTable_TypeOffsetCdf : SilkTable_TypeOffsetJointCdf[prevTypeOffset]);
    /* Only in a packet's first frame does the first gain use a table per signal type; every other
       gain uses the delta table. */
    SilkRangeEncoder_PutSymbol(rc, ix->gainIndex[0],
                               firstInPacket ? SilkTable_GainCdf[ix->signalType] : SilkTable_DeltaGainCdf);
    for (int32_t k = 1; k < SILK_SUBFRAMES; k++)
        SilkRangeEncoder_PutSymbol(rc, ix->gainIndex[k], SilkTable_DeltaGainCdf);
    const SilkNlsfCodebook *book;
    /* 8 kHz selects the Nlsf10 codebooks and every other rate the Nlsf16 ones; the number of stage
       indices written comes from the chosen book. */
    if (rateKhz == 8)
        book = ix->signalType == SILK_VOICED ? &SilkTable_Nlsf10Voiced : &SilkTable_Nlsf10Unvoiced;
    else
        book = ix->signalType == SILK_VOICED ? &SilkTable_Nlsf16Voiced : &SilkTable_Nlsf16Unvoiced;
    for (int32_t s = 0; s < book->stages; s++)
        SilkRangeEncoder_PutSymbol(rc, ix->nlsfIndex[s], book->stage[s].cdf);
    SilkRangeEncoder_PutSymbol(rc, ix->nlsfInterpolation, SilkTable_NlsfInterpolationCdf);
    if (ix->signalType == SILK_VOICED) {
        SilkRangeEncoder_PutSymbol(rc, ix->lagIndex, LagCdf(rateKhz));
        SilkRangeEncoder_PutSymbol(rc, ix->contourIndex,
                                   rateKhz == 8 ? SilkTable_PitchContourCdf8 : SilkTable_PitchContourCdf);
        SilkRangeEncoder_PutSymbol(rc, ix->periodicity, SilkTable_PeriodicityCdf);
        /* Periodicity is written before the LTP indices because it picks their table. */
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
            SilkRangeEncoder_PutSymbol(rc, ix->ltpIndex[k], SilkTable_LtpGainCdf[ix->periodicity]);
        SilkRangeEncoder_PutSymbol(rc, ix->ltpScaleIndex, SilkTable_LtpScaleCdf);
    }
    SilkRangeEncoder_PutSymbol(rc, ix->seed, SilkTable_SeedCdf);
    /* The pulse coder gets the length 20 * rateKhz, e.g. 320 at 16 kHz. */
    SilkPulses_Encode(rc, pulses, ix->signalType, ix->offsetType, 20 * rateKhz);
    SilkRangeEncoder_PutSymbol(rc, ix->vadFlag, SilkTable_VadFlagCdf);
}
