/* Decoder state and frame decoding; shared with concealment and the encoder's analysis-by-
 * synthesis helpers. */
#ifndef SILKCODEC_SILKDECODER_H
#define SILKCODEC_SILKDECODER_H

#include <stdint.h>

#include "SilkCodec/SilkRangeCoder.h"
#include "SilkCodec/SilkResampler.h"
#include "SilkCodec/SilkTables.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_SUBFRAMES 4
#define SILK_MAX_FRAME 480
#define SILK_MAX_SUBFRAME 120
#define SILK_MAX_ORDER 16
#define SILK_LTP_TAPS 5
#define SILK_MAX_FRAMES_PER_PACKET 5
#define SILK_MAX_NLSF_STAGES 10

/* These values index tables such as SilkTable_QuantOffsetQ10 by signal type, so their order
   matters. */
enum { SILK_VOICED = 0, SILK_UNVOICED = 1 };

/* The symbols of one frame, in the order they travel. */
typedef struct {
    int32_t rateIndex; /* first frame of a packet only */
    int32_t signalType;
    int32_t offsetType;
    int32_t gainIndex[SILK_SUBFRAMES];
    int32_t nlsfIndex[SILK_MAX_NLSF_STAGES];
    /* Below 4, the first two subframes get their own LPC set, and CoreSynthesis re-whitens again
       at subframe 2. */
    int32_t nlsfInterpolation;
    int32_t lagIndex;
    int32_t contourIndex;
    int32_t periodicity;
    int32_t ltpIndex[SILK_SUBFRAMES];
    int32_t ltpScaleIndex;
    int32_t seed;
    int32_t rateLevel;
    int32_t vadFlag;
    int32_t terminator;
} SilkFrameIndices;

/* Per-frame parameters, not kept. */
typedef struct {
    SilkFrameIndices indices;
    int32_t pitchLag[SILK_SUBFRAMES];
    int32_t gainQ16[SILK_SUBFRAMES];
    /* Row 0 serves subframes 0 and 1; row 1 serves subframes 2 and 3. */
    int16_t lpcQ12[2][SILK_MAX_ORDER];
    /* Five taps per subframe; subframe k starts at k·SILK_LTP_TAPS. */
    int16_t ltpTapsQ14[SILK_SUBFRAMES * SILK_LTP_TAPS];
    int32_t ltpScaleQ14;
    int32_t nlsfQ15[SILK_MAX_ORDER];
} SilkFrameParams;

typedef struct {
    /* Concealment lag in 1/256 sample; it grows per concealed subframe up to MAX_LAG_MS. */
    int32_t pitchLagQ8;
    /* Only the centre entry is set from the last good voiced frame; all five decay during a loss. */
    int16_t ltpTapsQ14[SILK_LTP_TAPS];
    /* Second LPC set of the last good frame, bandwidth-expanded in place on each lost frame. */
    int16_t prevLpcQ12[SILK_MAX_ORDER];
    int32_t lastFrameLost;
    int32_t seed;
    int32_t noiseScaleQ14;
    /* Energy and shift of the last concealed frame, used to fade in the next good one. */
    int32_t concealedEnergy;
    int32_t concealedShift;
    int32_t prevLtpScaleQ14;
    int32_t prevGainQ16[SILK_SUBFRAMES];
    /* Internal rate this state was reset for; a mismatch triggers a reset. */
    int32_t rateKhz;
} SilkConcealState;

typedef struct {
    int32_t excitationQ10[SILK_MAX_FRAME];
    int32_t smoothNlsfQ15[SILK_MAX_ORDER];
    /* Noise filter state, cleared on every frame that is not lost. */
    int32_t synthesisQ14[SILK_MAX_ORDER];
    int32_t smoothGainQ16;
    int32_t seed;
    int32_t rateKhz;
} SilkComfortNoiseState;

typedef struct {
    SilkRangeCoder rc;
    /* Inverse gain of the previous subframe in Q16, starting at 65536; filter states are rescaled
       when it changes. */
    int32_t prevInvGainQ16;
    /* Two frames: the first half is past excitation, and the current frame is written from index
       frameLength. */
    int32_t ltpHistoryQ16[2 * SILK_MAX_FRAME];
    /* SILK_MAX_ORDER past synthesis values followed by room for one subframe. */
    int32_t lpcHistoryQ14[SILK_MAX_ORDER + SILK_MAX_SUBFRAME];
    int32_t excitationQ10[SILK_MAX_FRAME];
    int32_t residualQ10[SILK_MAX_FRAME];
    /* The first half holds the last frame's output before smoothing and high-pass, read for
       re-whitening; the second half holds the frame being synthesised. */
    int16_t outputHistory[2 * SILK_MAX_FRAME];
    int32_t prevLag;
    int32_t lastGainIndex;
    int32_t prevTypeOffset;
    int32_t highPassState[2];
    const int16_t *highPassA;
    const int16_t *highPassB;
    int32_t rateKhz;
    int32_t prevApiRate;
    int32_t frameLength;
    int32_t subframeLength;
    int32_t lpcOrder;
    int32_t prevNlsfQ15[SILK_MAX_ORDER];
    int32_t firstFrame;
    /* packet handling */
    int32_t framesDecoded;
    int32_t packetFrames;
    int32_t moreFrames;
    int32_t bytesLeft;
    int32_t lastTerminator;
    int32_t vadFlag;
    int32_t noFecCount;
    int32_t fecOffset;
    SilkResampler resampler;
    const SilkNlsfCodebook *nlsfBook[2];
    /* Consecutive lost frames, zeroed by each good frame; selects the concealment decay factors. */
    int32_t lossCount;
    int32_t prevSignalType;
    SilkConcealState conceal;
    SilkComfortNoiseState comfort;
    int16_t scratch[2 * SILK_MAX_FRAME];
} SilkDecoderState;

void SilkDecoder_Init(SilkDecoderState *dec);
void SilkDecoder_ChangeRate(SilkDecoderState *dec, int32_t rateKhz);
/* Reads one frame's symbols; with fullDecoding 0 no filters are built. */
void SilkDecoder_ReadParameters(SilkDecoderState *dec, SilkFrameParams *params, int32_t *pulses,
                                int32_t fullDecoding);
/* One frame at the internal rate; returns 0, -11 or -12. paramsOut (may be NULL) receives the
 * parameters the synthesis used. */
int32_t SilkDecoder_Frame(SilkDecoderState *dec, int16_t *out, int32_t *outCount, const uint8_t *payload,
                          int32_t payloadLength, int32_t lost, int32_t *bytesUsed, SilkFrameParams *paramsOut);

/* Concealment and comfort noise. */
void SilkConcealment_Run(SilkDecoderState *dec, SilkFrameParams *params, int16_t *samples, int32_t length,
                         int32_t lost);
/* Call after SilkConcealment_Run for every frame, lost or not. */
void SilkConcealment_Smooth(SilkDecoderState *dec, int16_t *samples, int32_t length);
void SilkComfortNoise_Run(SilkDecoderState *dec, const SilkFrameParams *params, int16_t *samples,
                          int32_t length);
void SilkComfortNoise_Reset(SilkDecoderState *dec);
void SilkConcealment_Reset(SilkDecoderState *dec);

#ifdef __cplusplus
}
#endif

#endif
