/* Fixed-point voice-activity detector of the encoder: four sub-bands with tracked noise levels
 * give the frame's speech activity, band qualities, SNR and spectral tilt. */
#ifndef SILKCODEC_SILKSPEECHACTIVITY_H
#define SILKCODEC_SILKSPEECHACTIVITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_VAD_BANDS 4

typedef struct {
    int32_t filterBank[3][2];
    int32_t lastSubframeEnergy[SILK_VAD_BANDS];
    int32_t smoothRatioQ8[SILK_VAD_BANDS];
    int32_t noiseLevel[SILK_VAD_BANDS];
    int32_t invNoiseLevel[SILK_VAD_BANDS];
    int32_t noiseBias[SILK_VAD_BANDS];
    int32_t counter;
    int16_t highPassState;
} SilkSpeechActivity;

typedef struct {
    int32_t activityQ8;                  /* 0..255 */
    int32_t snrQ7;
    int32_t qualityQ15[SILK_VAD_BANDS];
    int32_t tiltQ15;                     /* -32768..32767 */
} SilkSpeechActivityResult;

int32_t SilkSpeechActivity_Start(SilkSpeechActivity *vad);
/* One frame of 8..480 samples, a multiple of 8 (10 or 20 ms at 8, 12, 16 or 24 kHz): returns 0.
 * -1 for any other length, and nothing changes. */
int32_t SilkSpeechActivity_Measure(SilkSpeechActivity *vad, SilkSpeechActivityResult *out, const int16_t *frame,
                                   int32_t length);
/* Sigmoid of a Q5 value in Q15, from a six-segment table. */
int32_t SilkSpeechActivity_Sigmoid(int32_t xQ5);

#ifdef __cplusplus
}
#endif

#endif
