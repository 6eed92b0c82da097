/* Sample rate conversion of fixed-size frames (16-bit, interleaved channels). */
#ifndef __PJMEDIA_RESAMPLE_H__
#define __PJMEDIA_RESAMPLE_H__

#include <pjmedia/types.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

typedef struct pjmedia_resample pjmedia_resample;

/* samples_per_frame counts the input samples of all channels. Every run consumes exactly that many
 * and produces samples_per_frame * rate_out / rate_in. high_quality selects the better (slower)
 * filter; large_filter is accepted for compatibility. The filter state lives outside the pool:
 * pjmedia_resample_destroy releases it. */
PJ_DECL(pj_status_t) pjmedia_resample_create(pj_pool_t *pool, pj_bool_t high_quality, pj_bool_t large_filter,
                                             unsigned channel_count, unsigned rate_in, unsigned rate_out,
                                             unsigned samples_per_frame, pjmedia_resample **p_resample);
PJ_DECL(void) pjmedia_resample_run(pjmedia_resample *resample, const pj_int16_t *input, pj_int16_t *output);
PJ_DECL(unsigned) pjmedia_resample_get_input_size(pjmedia_resample *resample);
PJ_DECL(void) pjmedia_resample_destroy(pjmedia_resample *resample);

PJ_END_DECL

#endif /* __PJMEDIA_RESAMPLE_H__ */
