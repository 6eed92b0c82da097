/* SILK speech codec: plain entry points, caller-owned states, integer result codes. */
#ifndef SILKCODEC_SILKCODEC_H
#define SILKCODEC_SILKCODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SILKCODEC_OK = 0,
    SILKCODEC_ENC_BAD_SAMPLE_COUNT = -1,
    SILKCODEC_ENC_RATE_NOT_SUPPORTED = -2,
    SILKCODEC_ENC_BAD_PACKET_SIZE = -3,
    SILKCODEC_ENC_OUTPUT_TOO_SHORT = -4,
    SILKCODEC_ENC_BAD_LOSS_RATE = -5,
    SILKCODEC_ENC_BAD_COMPLEXITY = -6,
    SILKCODEC_ENC_BAD_FEC_FLAG = -7,
    SILKCODEC_ENC_BAD_DTX_FLAG = -8,
    SILKCODEC_ENC_RANGE_CODER_FAILED = -9,
    SILKCODEC_DEC_BAD_SAMPLE_RATE = -10,
    SILKCODEC_DEC_PAYLOAD_TOO_LONG = -11,
    SILKCODEC_DEC_PAYLOAD_DAMAGED = -12
};

typedef struct {
    int32_t apiRateHz;
    int32_t maxCodingRateHz;
    int32_t packetSamples;
    int32_t targetBps;
    int32_t expectedLossPercent;
    int32_t complexityMode;
    int32_t redundancyOn;
    int32_t silenceSuppressionOn;
} SilkEncoderControl;

typedef struct {
    int32_t apiRateHz;          /* in: output rate, 8000..48000 */
    int32_t frameSamples;       /* out: samples of one 20 ms frame at the output rate */
    int32_t packetFrames;       /* out: frames of the last complete packet */
    int32_t framesPending;      /* out: 1 while the payload holds frames for later calls */
    int32_t redundancyDistance; /* out: 0, 1 or 2 packets */
} SilkDecoderControl;

typedef struct {
    int32_t frameCount;
    int32_t codingRateKhz;
    int32_t redundancyKind;
    int32_t damaged;
    int32_t speechFlags[5];
    int32_t signalKinds[5];
} SilkPayloadContents;

int32_t SilkCodec_EncoderStateSize(int32_t *size);
/* Clears the state and fills control with the (all zero) settings. */
int32_t SilkCodec_EncoderInit(void *state, SilkEncoderControl *control);
int32_t SilkCodec_EncoderSettings(const void *state, SilkEncoderControl *control);
/* payloadBytes: the buffer's capacity on entry, the payload's length on return (0 while a
 * packet is still being filled, or during silence with DTX on). */
int32_t SilkCodec_Encode(void *state, const SilkEncoderControl *control, const int16_t *samples, int32_t count,
                         uint8_t *payload, int16_t *payloadBytes);

int32_t SilkCodec_DecoderStateSize(int32_t *size);
int32_t SilkCodec_DecoderInit(void *state);
/* lost 0 decodes the payload, 1 conceals one frame; any other value counts as lost. Always
 * writes one 20 ms frame at the output rate (except for result -10). */
int32_t SilkCodec_Decode(void *state, SilkDecoderControl *control, int32_t lost, const uint8_t *payload,
                         int32_t payloadBytes, int16_t *samples, int16_t *sampleCount);
void SilkCodec_PayloadContents(const uint8_t *payload, int32_t payloadBytes, SilkPayloadContents *contents);
const char *SilkCodec_VersionText(void);

#ifdef __cplusplus
}
#endif

#endif
