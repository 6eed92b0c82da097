/* Helpers shared by the stream code: reading codec fmtp parameters from SDP. */
#ifndef __PJMEDIA_STREAM_COMMON_H__
#define __PJMEDIA_STREAM_COMMON_H__

#include <pjmedia/codec.h>
#include <pjmedia/sdp.h>

PJ_BEGIN_DECL

/* Fill fmtp from the media line's "a=fmtp:<pt> ..." attribute: the parameters are split on ';',
 * each "name=value" item keeps the text before the first '=' as name and the rest as value (both
 * trimmed of blanks), an item without '=' is a value with an empty name, empty items are skipped,
 * and at most PJMEDIA_CODEC_MAX_FMTP_CNT items are kept. The strings are copied into pool.
 * No fmtp attribute for pt gives an empty list and 0. */
PJ_DECL(pj_status_t) pjmedia_stream_info_parse_fmtp(pj_pool_t *pool, const pjmedia_sdp_media *m,
                                                    unsigned pt, pjmedia_codec_fmtp *fmtp);

PJ_END_DECL

#endif /* __PJMEDIA_STREAM_COMMON_H__ */
