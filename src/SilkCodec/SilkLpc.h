/* NLSF and LPC helpers shared by decoder, concealment and encoder. */
#ifndef SILKCODEC_SILKLPC_H
#define SILKCODEC_SILKLPC_H

#include <stdint.h>

#include "SilkCodec/SilkTables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sum of the chosen stage vectors, then stabilised. */
void SilkNlsf_Decode(int32_t *nlsfQ15, const SilkNlsfCodebook *book, const int32_t *indices);
/* Moves NLSFs apart to the minimum distances minDist[0..order]. */
void SilkNlsf_Stabilise(int32_t *nlsfQ15, const int16_t *minDistQ15, int32_t order);
void SilkNlsf_ToLpc(int16_t *aQ12, const int32_t *nlsfQ15, int32_t order);
/* As above, bandwidth-expanded until stable (all zeros after 20 rounds). */
void SilkNlsf_ToLpcStable(int16_t *aQ12, const int32_t *nlsfQ15, int32_t order);
/* 1 when unstable; else 0 and *invGainQ30. */
int32_t SilkLpc_InversePredictionGain(int32_t *invGainQ30, const int16_t *aQ12, int32_t order);
void SilkLpc_BandwidthExpand(int16_t *a, int32_t order, int32_t chirpQ16);
/* NLSFs (Q15) of Q16 coefficients; aQ16 is bandwidth-expanded in place when roots go missing. */
void SilkLpc_ToNlsf(int32_t *nlsfQ15, int32_t *aQ16, int32_t order);
void SilkLpc_BandwidthExpand32(int32_t *a, int32_t order, int32_t chirpQ16);

#ifdef __cplusplus
}
#endif

#endif
