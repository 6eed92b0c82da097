/* Encoder state, the noise-shaping quantiser and the frame pipeline with its control. */
#ifndef SILKCODEC_SILKENCODER_H
#define SILKCODEC_SILKENCODER_H

#include <stdint.h>

#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkPitch.h"
#include "SilkCodec/SilkPrediction.h"
#include "SilkCodec/SilkRangeCoder.h"
#include "SilkCodec/SilkResampler.h"
#include "SilkCodec/SilkShaping.h"
#include "SilkCodec/SilkSpeechActivity.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_LPC_MEMORY 32
#define SILK_MAX_PATHS 4
#define SILK_DECISION_DELAY 32
#define SILK_MAX_PACKET_MS 100
#define SILK_LOOK_AHEAD_MS 5
/* Room for two of the largest frames plus 5 ms of look-ahead at 24 kHz, the highest internal rate
   (120 samples). */
#define SILK_X_HISTORY (2 * SILK_MAX_FRAME + SILK_LOOK_AHEAD_MS * 24)
/* Frame counts that SilkEncoder_Transition walks through. A down transition must reach 128 before
   PickInternalRate lowers the rate. */
#define SILK_TRANSITION_DOWN_FRAMES 128
#define SILK_TRANSITION_UP_FRAMES 256

/* Quantiser memory carried from frame to frame. At the start of each packet the encoder copies the
   main instance into redundancyQuantiser, so the redundant encoding continues from the same
   history. ChangeRate resets it. */
typedef struct {
    int16_t outputHistory[2 * SILK_MAX_FRAME];
    int32_t shapingHistoryQ10[2 * SILK_MAX_FRAME];
    int32_t lpcMemoryQ14[SILK_LPC_MEMORY + SILK_MAX_SUBFRAME];
    int32_t arMemoryQ14[SILK_SHAPING_MAX_ORDER];
    int32_t lfStateQ12;
    int32_t prevLag;
    int32_t ltpIndex;
    int32_t shapingIndex;
    int32_t seed;
    /* ChangeRate sets this to 65536, unity in Q16, for the redundancy quantiser. */
    int32_t prevInvGainQ16;
    int32_t rewhitened;
} SilkQuantiserState;

/* Fixed-point values of one frame as the quantiser sees them. */
typedef struct {
    int16_t arQ13[SILK_SUBFRAMES][SILK_SHAPING_MAX_ORDER];
    int32_t lfPackedQ14[SILK_SUBFRAMES];
    int32_t tiltQ14[SILK_SUBFRAMES];
    int32_t harmonicQ14[SILK_SUBFRAMES];
    int32_t gainQ16[SILK_SUBFRAMES];
    int16_t ltpTapsQ14[SILK_SUBFRAMES * SILK_LTP_TAPS];
    int16_t lpcQ12[2][SILK_MAX_ORDER];
    int32_t pitchLag[SILK_SUBFRAMES];
    int32_t lambdaQ10;
    int32_t ltpScaleQ14;
    int32_t signalType;
    int32_t offsetType;
    int32_t interpolated;
    int32_t seed; /* in: the frame's seed; out: the seed the bitstream carries */
    int32_t warpingQ16;
    int32_t frameLength;
    int32_t subframeLength;
    int32_t order;
    int32_t shapingOrder;
    int32_t paths;
} SilkQuantiserFrame;

/* The encoder keeps two entries as a ring indexed by oldestRedundancy. ClosePacket attaches the
   newer entry (index oldestRedundancy ^ 1) when its usage is 1. It then overwrites the oldest
   entry with this packet's redundancy and flips the index. */
typedef struct {
    uint8_t bytes[SILK_RC_BUFFER_BYTES];
    int32_t length;
    int32_t usage; /* 0 none, 1 attach to the next packet */
} SilkRedundancyEntry;

typedef struct {
    /* interface */
    int32_t apiRateHz;
    int32_t prevApiRateHz;
    int32_t maxRateKhz;
    int32_t packetMs;
    int32_t targetBps;
    int32_t lossPercent;
    int32_t complexity;
    int32_t fecFlag;
    /* Set by SilkEncoder_SetupRedundancy from the flag, the bit rate and the loss rate. */
    int32_t redundancyOn;
    int32_t dtxFlag;
    /* After more than 5 consecutive low-activity frames inDtx becomes 1. Past 25, noSpeechCount
       drops back to 5 and inDtx is cleared for that frame. */
    int32_t inDtx;
    int32_t noSpeechCount;
    int32_t packetOpen;
    int16_t inputBuffer[SILK_MAX_FRAME];
    int32_t inputFill;
    SilkResampler resampler;
    int32_t wbState[3][2];
    int32_t loudSamples;
    int32_t superWideband;
    int32_t wideband;
    int32_t activeSpeechMs;

    /* coders and quantisers */
    SilkRangeCoder rc;
    SilkRangeCoder redundancyRc;
    SilkQuantiserState quantiser;
    SilkQuantiserState redundancyQuantiser;
    SilkRedundancyEntry redundancy[2];
    int32_t oldestRedundancy;
    uint8_t frameRedundancy[SILK_RC_BUFFER_BYTES];
    int32_t frameRedundancyLength;
    int32_t frameRedundancyUsage;
    /* Added to the first gain index of the redundant copy at each packet start, clamped to 0..63. */
    int32_t redundancyGainIncrease;
    int32_t redundancyLastGainIndex;
    int32_t framesInPacket;
    int32_t prevPacketBytes;

    /* input filters */
    int32_t highPassMemory[2];
    int32_t transitionMemory[2];
    /* 0 means no transition is running. Otherwise it counts frames up to 128 (mode 0, narrowing)
       or 256 (mode 1, widening). */
    int32_t transitionCounter;
    int32_t transitionMode;
    float highPassSmooth1;
    float highPassSmooth2;

    /* rate and analysis settings */
    int32_t rateKhz;
    int32_t frameLength;
    int32_t subframeLength;
    int32_t lpcOrder;
    /* 3 ms and 18 ms in samples: 48 and 288 at 16 kHz. */
    int32_t minLag;
    int32_t maxLag;
    float ltpRateWeight;
    int32_t upThreshold;
    int32_t downThreshold;
    int32_t rateChanged;
    int32_t pitchSearchLevel;
    int32_t pitchThresholdQ16;
    int32_t pitchOrder;
    int32_t shapingOrder;
    int32_t shapingLookAhead;
    int32_t shapingWindow;
    int32_t paths;
    int32_t nlsfInterpolation;
    int32_t lowComplexityLtp;
    int32_t survivors;
    int32_t warpingQ16;

    /* per-frame running values */
    int32_t frameCounter;
    int32_t prevSignalType;
    int32_t prevLag;
    int32_t firstFrame;
    float snrDb;
    /* Accumulated bit-rate shortfall below downThreshold, kept at or below 0. */
    int32_t bitRateDiff;
    int32_t vadFlag;
    /* Clamped to 0..100 after every frame. */
    float bufferedMs;
    float speechActivity;
    float ltpCorrelation;
    float fecSnrCompensation;
    int32_t lastGainIndex;
    /* 2 * signalType + offsetType of the last frame written, used to condition the next frame's
       type symbol. */
    int32_t prevTypeOffset;
    int32_t prevNlsfQ15[SILK_MAX_ORDER];
    SilkSpeechActivity vad;
    SilkShapingState shaping;
    SilkPrefilterState prefilter;
    SilkPredictionState prediction;
    float x[SILK_X_HISTORY];
} SilkEncoderState;

/* The quantiser; frame->seed becomes the seed to transmit. */
void SilkQuantiser_Simple(SilkQuantiserState *q, SilkQuantiserFrame *frame, const int16_t *x, int8_t *pulses);
void SilkQuantiser_Delayed(SilkQuantiserState *q, SilkQuantiserFrame *frame, const int16_t *x, int8_t *pulses);
void SilkQuantiser_Reset(SilkQuantiserState *q);
/* Picks the simple or delayed-decision quantiser by paths and warping. */
void SilkQuantiser_Run(SilkQuantiserState *q, SilkQuantiserFrame *frame, const int16_t *x, int8_t *pulses);

/* Writes one frame's symbols (terminator excluded). */
void SilkEncoder_WriteFrame(SilkRangeCoder *rc, const SilkFrameIndices *ix, const int8_t *pulses, int32_t rateKhz,
                            int32_t firstInPacket, int32_t prevTypeOffset);

void SilkEncoder_Init(SilkEncoderState *enc);
/* One frame of frameLength samples into the packet being built; -1 (nothing changes, no payload)
 * when the state has no frame length the speech-activity detector takes. */
int32_t SilkEncoder_Frame(SilkEncoderState *enc, uint8_t *payload, int16_t *payloadBytes, const int16_t *frame);
void SilkEncoder_ChangeRate(SilkEncoderState *enc, int32_t rateKhz);
/* Returns -6 for levels outside 0..2, but still re-applies the pitch-order cap and the shaping
   window from the current settings. */
int32_t SilkEncoder_ApplyComplexity(SilkEncoderState *enc, int32_t level);
void SilkEncoder_ApplyBitRate(SilkEncoderState *enc, int32_t bps);
int32_t SilkEncoder_PickInternalRate(SilkEncoderState *enc, int32_t bps);
/* Returns -7 for flags other than 0 and 1. */
int32_t SilkEncoder_SetupRedundancy(SilkEncoderState *enc, int32_t fecFlag);
/* Input filters, in place. */
void SilkEncoder_HighPass(SilkEncoderState *enc, int16_t *x, int32_t n, float bandQuality0);
void SilkEncoder_Transition(SilkEncoderState *enc, int16_t *x, int32_t n);
void SilkEncoder_Biquad(const int32_t *bQ28, const int32_t *aQ28, int32_t *memory, int16_t *x, int32_t n);
/* Gain indices of one frame; gainsQ16 become the dequantised values. */
void SilkEncoder_QuantiseGains(int32_t *indices, int32_t *gainsQ16, int32_t *lastIndex, int32_t conditional);
/* conditional nonzero makes the first index a delta as well, as for later frames of a packet. */
void SilkEncoder_DequantiseGains(int32_t *gainsQ16, const int32_t *indices, int32_t *lastIndex, int32_t conditional);

#ifdef __cplusplus
}
#endif

#endif
