/* Excitation (pulse) coding of one frame: rate level, per-block counts, shell splits,
 * low bit planes and signs. */
#ifndef SILKCODEC_SILKPULSES_H
#define SILKCODEC_SILKPULSES_H

#include <stdint.h>

#include "SilkCodec/SilkRangeCoder.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_PULSE_BLOCK 16
#define SILK_MAX_FRAME_SAMPLES 480
/* Bit planes a damaged stream may announce before the frame counts as damaged; the encoder
 * never needs more than 6 for 8-bit pulses. */
#define SILK_MAX_BIT_PLANES 10

/* Writes the pulses of one frame (frameLength a multiple of 16); signalType 0 voiced,
 * 1 unvoiced. */
void SilkPulses_Encode(SilkRangeCoder *rc, const int8_t *pulses, int32_t signalType,
                       int32_t offsetType, int32_t frameLength);
/* Reads them back; *rateLevel gets the chosen rate level. */
void SilkPulses_Decode(int32_t *pulses, int32_t *rateLevel, SilkRangeCoder *rc, int32_t signalType,
                       int32_t offsetType, int32_t frameLength);

#ifdef __cplusplus
}
#endif

#endif
