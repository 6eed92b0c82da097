/* The part of SDP offer/answer negotiation the subset needs: deciding whether two formats of two
 * media lines describe the same codec. The negotiator itself is not part of the subset. */
#ifndef __PJMEDIA_SDP_NEG_H__
#define __PJMEDIA_SDP_NEG_H__

#include <pjmedia/sdp.h>

PJ_BEGIN_DECL

/* Compare format o_idx of offer with format a_idx of answer.
 * Two static payload types (< 96) match when equal; a static and a dynamic one never match;
 * two dynamic ones match when both have an rtpmap and their encoding names (ignoring case),
 * clock rates and parameters (ignoring case, an empty parameter counting as "1") are equal.
 * Returns 0 on a match, PJMEDIA_SDP_EFORMATNOTEQUAL when they differ, PJ_EBUG when a dynamic
 * format has no usable rtpmap, PJ_EINVAL for bad arguments. pool and option are not used
 * (no codec-specific fmtp matching). */
PJ_DECL(pj_status_t) pjmedia_sdp_neg_fmt_match(pj_pool_t *pool,
                                               pjmedia_sdp_media *offer, unsigned o_idx,
                                               pjmedia_sdp_media *answer, unsigned a_idx,
                                               unsigned option);

PJ_END_DECL

#endif /* __PJMEDIA_SDP_NEG_H__ */
