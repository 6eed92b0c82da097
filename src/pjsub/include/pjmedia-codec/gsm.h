/* GSM 06.10 codec factory. */
#ifndef __PJMEDIA_CODEC_GSM_H__
#define __PJMEDIA_CODEC_GSM_H__

#include <pjmedia-codec/types.h>

PJ_BEGIN_DECL

/* Registers the factory with the endpoint's codec manager; a second call succeeds and does nothing. */
PJ_DECL(pj_status_t) pjmedia_codec_gsm_init(pjmedia_endpt *endpt);
PJ_DECL(pj_status_t) pjmedia_codec_gsm_deinit(void);

PJ_END_DECL

#endif /* __PJMEDIA_CODEC_GSM_H__ */
