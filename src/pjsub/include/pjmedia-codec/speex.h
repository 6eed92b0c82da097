/* Speex codec factory (8, 16 and 32 kHz). */
#ifndef __PJMEDIA_CODEC_SPEEX_H__
#define __PJMEDIA_CODEC_SPEEX_H__

#include <pjmedia-codec/types.h>

PJ_BEGIN_DECL

enum pjmedia_speex_options {
    PJMEDIA_SPEEX_NO_NB  = 1,
    PJMEDIA_SPEEX_NO_WB  = 2,
    PJMEDIA_SPEEX_NO_UWB = 4
};

/* quality/complexity -1 = defaults (8/2). A second call succeeds and does nothing. */
PJ_DECL(pj_status_t) pjmedia_codec_speex_init(pjmedia_endpt *endpt, unsigned options, int quality, int complexity);
PJ_DECL(pj_status_t) pjmedia_codec_speex_init_default(pjmedia_endpt *endpt);
PJ_DECL(pj_status_t) pjmedia_codec_speex_deinit(void);

PJ_END_DECL

#endif /* __PJMEDIA_CODEC_SPEEX_H__ */
