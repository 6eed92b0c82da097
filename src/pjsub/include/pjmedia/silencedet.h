/* Silence detector used by codecs with VAD. */
#ifndef __PJMEDIA_SILENCE_DET_H__
#define __PJMEDIA_SILENCE_DET_H__

#include <pjmedia/types.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

typedef struct pjmedia_silence_det pjmedia_silence_det;

/* Adaptive mode, initial state silence, threshold 1000. */
PJ_DECL(pj_status_t) pjmedia_silence_det_create(pj_pool_t *pool, unsigned clock_rate, unsigned samples_per_frame,
                                                pjmedia_silence_det **p_sd);
PJ_DECL(pj_status_t) pjmedia_silence_det_set_name(pjmedia_silence_det *sd, const char *name);
/* threshold -1 keeps the current one. */
PJ_DECL(pj_status_t) pjmedia_silence_det_set_adaptive(pjmedia_silence_det *sd, int threshold);
/* threshold -1 uses PJMEDIA_SILENCE_DET_THRESHOLD. */
PJ_DECL(pj_status_t) pjmedia_silence_det_set_fixed(pjmedia_silence_det *sd, int threshold);
/* Times in ms; -1 keeps a value (defaults 400, 4000, 2000). */
PJ_DECL(pj_status_t) pjmedia_silence_det_set_params(pjmedia_silence_det *sd, int before_silence, int recalc_time1,
                                                    int recalc_time2);
/* Every frame counts as voiced afterwards. */
PJ_DECL(pj_status_t) pjmedia_silence_det_disable(pjmedia_silence_det *sd);
/* Mean absolute sample value. */
PJ_DECL(pj_int32_t) pjmedia_calc_avg_signal(const pj_int16_t samples[], pj_size_t count);
/* Feeds one frame's level; PJ_TRUE when the state is silence. */
PJ_DECL(pj_bool_t) pjmedia_silence_det_apply(pjmedia_silence_det *sd, pj_uint32_t level);
PJ_DECL(pj_bool_t) pjmedia_silence_det_detect(pjmedia_silence_det *sd, const pj_int16_t samples[], pj_size_t count,
                                              pj_int32_t *p_level);

PJ_END_DECL

#endif /* __PJMEDIA_SILENCE_DET_H__ */
