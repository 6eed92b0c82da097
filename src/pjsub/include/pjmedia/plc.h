/* Packet-loss concealment for PCM codecs: remembers decoded frames, synthesises lost ones. */
#ifndef __PJMEDIA_PLC_H__
#define __PJMEDIA_PLC_H__

#include <pjmedia/types.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

typedef struct pjmedia_plc pjmedia_plc;

/* options must be 0. */
PJ_DECL(pj_status_t) pjmedia_plc_create(pj_pool_t *pool, unsigned clock_rate, unsigned samples_per_frame,
                                        unsigned options, pjmedia_plc **p_plc);
/* A good frame (samples_per_frame samples). Right after concealment its start is cross-faded with
 * the synthetic signal, in place. */
PJ_DECL(pj_status_t) pjmedia_plc_save(pjmedia_plc *plc, pj_int16_t *frame);
/* One concealed frame: the last pitch period repeated, fading to silence within 240 ms of loss. */
PJ_DECL(pj_status_t) pjmedia_plc_generate(pjmedia_plc *plc, pj_int16_t *frame);

PJ_END_DECL

#endif /* __PJMEDIA_PLC_H__ */
