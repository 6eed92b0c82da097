/* G.711 (PCMU/PCMA) codec factory. */
#ifndef __PJMEDIA_G711_H__
#define __PJMEDIA_G711_H__

#include <pjmedia/codec.h>

PJ_BEGIN_DECL

/* A second call succeeds and does nothing. */
PJ_DECL(pj_status_t) pjmedia_codec_g711_init(pjmedia_endpt *endpt);
PJ_DECL(pj_status_t) pjmedia_codec_g711_deinit(void);

PJ_END_DECL

#endif /* __PJMEDIA_G711_H__ */
