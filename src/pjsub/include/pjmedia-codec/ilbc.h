/* iLBC codec factory (modes 20 and 30 ms). */
#ifndef __PJMEDIA_CODEC_ILBC_H__
#define __PJMEDIA_CODEC_ILBC_H__

#include <pjmedia-codec/types.h>

PJ_BEGIN_DECL

/* mode 20 or 30 (PJ_EINVAL otherwise); a second call succeeds and does nothing. */
PJ_DECL(pj_status_t) pjmedia_codec_ilbc_init(pjmedia_endpt *endpt, int mode);
PJ_DECL(pj_status_t) pjmedia_codec_ilbc_deinit(void);

PJ_END_DECL

#endif /* __PJMEDIA_CODEC_ILBC_H__ */
