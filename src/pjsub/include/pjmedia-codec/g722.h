/* G.722 (16 kHz audio, RTP clock 8000) codec factory. */
#ifndef __PJMEDIA_CODEC_G722_H__
#define __PJMEDIA_CODEC_G722_H__

#include <pjmedia-codec/types.h>

PJ_BEGIN_DECL

/* Registers the factory with the endpoint's codec manager; a second call succeeds and does nothing. */
PJ_DECL(pj_status_t) pjmedia_codec_g722_init(pjmedia_endpt *endpt);
PJ_DECL(pj_status_t) pjmedia_codec_g722_deinit(void);

PJ_END_DECL

#endif /* __PJMEDIA_CODEC_G722_H__ */
