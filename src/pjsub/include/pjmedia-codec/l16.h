/* Linear 16-bit PCM codec factory (network byte order on the wire). */
#ifndef __PJMEDIA_CODEC_L16_H__
#define __PJMEDIA_CODEC_L16_H__

#include <pjmedia-codec/types.h>

PJ_BEGIN_DECL

/* options must be 0. A second call succeeds and does nothing. */
PJ_DECL(pj_status_t) pjmedia_codec_l16_init(pjmedia_endpt *endpt, unsigned options);
PJ_DECL(pj_status_t) pjmedia_codec_l16_deinit(void);

PJ_END_DECL

#endif /* __PJMEDIA_CODEC_L16_H__ */
