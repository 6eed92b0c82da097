/* Steps shared by the simple and the delayed-decision quantiser. */
#ifndef SILKCODEC_SILKQUANTISERPRIVATE_H
#define SILKCODEC_SILKQUANTISERPRIVATE_H

#include "SilkCodec/SilkEncoder.h"
#include "SilkCodec/SilkFixed.h"

static inline int32_t SilkQuantiser_NextRandom(int32_t seed)
{
    return SilkFix_AddWrap(907633515, SilkFix_MulWrap(seed, 196314165));
}

/* (a * (c >> 16)) >> 16: the multiply-high with the upper half of a packed word. */
static inline int32_t SilkFix_MulWT(int32_t a, int32_t c)
{
    return (int32_t)(((int64_t)a * (c >> 16)) >> 16);
}

/* Lag the subframe uses, kept inside the history as the decoder keeps it. */
int32_t SilkQuantiser_SubframeLag(const SilkQuantiserFrame *f, int32_t k, int32_t lag);

/* Re-whitening and gain scaling at the start of subframe k: fills ltpQ16 behind ltpAt when
 * re-whitened, rescales the histories and (unless pathsOwnMemories) the LPC, AR and
 * low-frequency memories, and writes the scaled input (Q10). Returns the gain adjustment, Q16. */
int32_t SilkQuantiser_Prepare(SilkQuantiserState *q, const SilkQuantiserFrame *f, int32_t k, int32_t lag,
                              int32_t *ltpQ16, int32_t ltpAt, const int16_t *x, int32_t *xScQ10,
                              int32_t pathsOwnMemories);

/* End of frame: previous lag, histories moved to their first halves. */
void SilkQuantiser_Finish(SilkQuantiserState *q, const SilkQuantiserFrame *f);

#endif
