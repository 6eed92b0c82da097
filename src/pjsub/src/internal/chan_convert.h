/* Channel count conversion of interleaved 16-bit frames: n -> 1 averages the channels (sum / n,
 * truncated toward zero), 1 -> n duplicates, equal counts copy. In place (out == in) is allowed. */
#ifndef PJSUB_INTERNAL_CHAN_CONVERT_H
#define PJSUB_INTERNAL_CHAN_CONVERT_H

#include <pj/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* frames = samples per channel. Returns PJ_FALSE when neither count is 1 and they differ. */
pj_bool_t pjsub_chan_convert(const pj_int16_t *in, unsigned in_ch, pj_int16_t *out, unsigned out_ch,
                             unsigned frames);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_CHAN_CONVERT_H */
