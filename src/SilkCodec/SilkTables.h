/* Published SILK 1.0.9 bitstream tables (data files under tables/, written by
 * scripts/silk/make-tables.py). */
#ifndef SILKCODEC_SILKTABLES_H
#define SILKCODEC_SILKTABLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One stage of a multi-stage NLSF codebook. */
typedef struct {
    int32_t size;             /* vectors in this stage */
    int32_t middle;           /* start index of the CDF search */
    const uint16_t *cdf;      /* size + 1 entries */
    const int16_t *ratesQ5;   /* size entries */
    const int16_t *vectorsQ15; /* size x order */
} SilkNlsfStage;

typedef struct {
    int32_t stages;
    int32_t order;
    const SilkNlsfStage *stage;
    const int16_t *minDistQ15; /* order + 1 entries */
} SilkNlsfCodebook;

extern const uint16_t SilkTable_SamplingRateCdf[5];
extern const uint16_t SilkTable_TypeOffsetCdf[5];
extern const uint16_t SilkTable_TypeOffsetJointCdf[4][5];
extern const uint16_t SilkTable_GainCdf[2][65];
extern const uint16_t SilkTable_DeltaGainCdf[46];
extern const uint16_t SilkTable_NlsfInterpolationCdf[6];
extern const uint16_t SilkTable_PitchLagCdf8[130];
extern const uint16_t SilkTable_PitchLagCdf12[194];
extern const uint16_t SilkTable_PitchLagCdf16[258];
extern const uint16_t SilkTable_PitchLagCdf24[386];
extern const uint16_t SilkTable_PitchContourCdf8[12];
extern const uint16_t SilkTable_PitchContourCdf[35];
extern const uint16_t SilkTable_PeriodicityCdf[4];
extern const uint16_t SilkTable_LtpGainCdf0[11];
extern const uint16_t SilkTable_LtpGainCdf1[21];
extern const uint16_t SilkTable_LtpGainCdf2[41];
extern const uint16_t SilkTable_LtpScaleCdf[4];
extern const uint16_t SilkTable_SeedCdf[5];
extern const uint16_t SilkTable_RateLevelCdf[2][10];
extern const int16_t SilkTable_RateLevelBitsQ6[2][9];
extern const uint16_t SilkTable_PulseCountCdf[10][21];
extern const int16_t SilkTable_PulseCountBitsQ6[9][20];
/* Shell-code split CDFs by parent size (2, 4, 8, 16 samples); the row for a parent count p
 * starts at SilkTable_ShellCdfOffsets[p]. */
extern const uint16_t SilkTable_ShellCdf2[33];
extern const uint16_t SilkTable_ShellCdf4[52];
extern const uint16_t SilkTable_ShellCdf8[102];
extern const uint16_t SilkTable_ShellCdf16[207];
extern const uint16_t SilkTable_ShellCdfOffsets[19];
extern const uint16_t SilkTable_LsbCdf[3];
extern const uint16_t SilkTable_SignCdf[36];
extern const uint16_t SilkTable_VadFlagCdf[3];
extern const uint16_t SilkTable_FrameTerminationCdf[5];

extern const int16_t SilkTable_LtpCodebook0Q14[10][5];
extern const int16_t SilkTable_LtpCodebook1Q14[20][5];
extern const int16_t SilkTable_LtpCodebook2Q14[40][5];
extern const int16_t SilkTable_LtpGainBits0Q6[10];
extern const int16_t SilkTable_LtpGainBits1Q6[20];
extern const int16_t SilkTable_LtpGainBits2Q6[40];
extern const int16_t SilkTable_LtpScaleQ14[3];

extern const int8_t SilkTable_PitchContour8[4][11];
extern const int8_t SilkTable_PitchContour[4][34];
extern const int32_t SilkTable_CosQ12[129];
/* Output high-pass AR part per rate (8, 12, 16, 24 kHz) and the common MA part, Q13. */
extern const int16_t SilkTable_HighPassAQ13[4][2];
extern const int16_t SilkTable_HighPassBQ13[3];

extern const SilkNlsfCodebook SilkTable_Nlsf10Voiced;
extern const SilkNlsfCodebook SilkTable_Nlsf10Unvoiced;
extern const SilkNlsfCodebook SilkTable_Nlsf16Voiced;
extern const SilkNlsfCodebook SilkTable_Nlsf16Unvoiced;

/* Resampler: decimating-FIR tables (2 AR coefficients, then the FIR taps per branch), the
 * fourth-order ARMA tables of the x:441 ratios and the 144-phase interpolation table. */
extern const int16_t SilkTable_Resampler3To4[20];
extern const int16_t SilkTable_Resampler2To3[14];
extern const int16_t SilkTable_Resampler1To2[8];
extern const int16_t SilkTable_Resampler3To8[20];
extern const int16_t SilkTable_Resampler1To3[8];
extern const int16_t SilkTable_Resampler2To3Low[6];
extern const int16_t SilkTable_Resampler1To3Low[5];
extern const int16_t SilkTable_Resampler80To441[7];
extern const int16_t SilkTable_Resampler120To441[7];
extern const int16_t SilkTable_Resampler160To441[7];
extern const int16_t SilkTable_Resampler240To441[7];
extern const int16_t SilkTable_Resampler320To441[7];
extern const int16_t SilkTable_ResamplerInterpolation[144][3];

/* Lookups by parameter. */
extern const uint16_t *const SilkTable_LtpGainCdf[3];
extern const int16_t SilkTable_LtpGainCdfStart[3];
extern const int16_t *const SilkTable_LtpCodebookQ14[3];
extern const int16_t SilkTable_LtpCodebookSize[3];
extern const int16_t *const SilkTable_LtpGainBitsQ6[3];
/* Quantisation offsets, Q10, by [signal type][offset type]. */
extern const int16_t SilkTable_QuantOffsetQ10[2][2];

#ifdef __cplusplus
}
#endif

#endif
