/* Format matching between two media lines, used to pick the payload type we send with. */
#include <pjmedia/sdp_neg.h>
#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/errno.h>

#include "sdp_scan.h"

/* Payload type of a format, or -1 when the format is not a number. */
static pj_int64_t format_pt(const pj_str_t *fmt)
{
    if (!fmt->ptr || fmt->slen <= 0)
        return -1;
    /* The whole format must be digits, so "96" gives 96 while "96a" and "" give -1. */
    return sdp_strict_uint(fmt->ptr, fmt->ptr + fmt->slen, 0xFFFFFFFFu);
}

static pj_status_t get_rtpmap(const pjmedia_sdp_media *m, const pj_str_t *fmt, pjmedia_sdp_rtpmap *rtpmap)
{
    /* A missing rtpmap and a malformed one for a dynamic format both report PJ_EBUG, which
       fmt_match passes on. */
    const pjmedia_sdp_attr *a = pjmedia_sdp_media_find_attr2(m, "rtpmap", fmt);
    if (!a)
        return PJ_EBUG;
    return pjmedia_sdp_attr_get_rtpmap(a, rtpmap) == PJ_SUCCESS ? PJ_SUCCESS : PJ_EBUG;
}

/* Channel count parameters: an absent one means one channel. */
static pj_bool_t same_param(const pj_str_t *a, const pj_str_t *b)
{
    static const pj_str_t one = { (char *)"1", 1 };
    /* An empty parameter counts as "1", so "opus/48000" matches "opus/48000/1" but not
       "opus/48000/2"; the values compare as text, so "01" differs from "1". */
    const pj_str_t *x = a->slen > 0 ? a : &one;
    const pj_str_t *y = b->slen > 0 ? b : &one;
    return sdp_ieq(x->ptr, x->slen, y->ptr, y->slen);
}

PJ_DEF(pj_status_t) pjmedia_sdp_neg_fmt_match(pj_pool_t *pool,
                                              pjmedia_sdp_media *offer, unsigned o_idx,
                                              pjmedia_sdp_media *answer, unsigned a_idx,
                                              unsigned option)
{
    const pj_str_t *o_fmt, *a_fmt;
    pj_int64_t o_pt, a_pt;
    pjmedia_sdp_rtpmap o_map, a_map;

    PJ_UNUSED_ARG(pool);
    PJ_UNUSED_ARG(option);
    PJ_ASSERT_RETURN(offer && answer, PJ_EINVAL);
    PJ_ASSERT_RETURN(o_idx < offer->desc.fmt_count && o_idx < PJMEDIA_MAX_SDP_FMT, PJ_EINVAL);
    PJ_ASSERT_RETURN(a_idx < answer->desc.fmt_count && a_idx < PJMEDIA_MAX_SDP_FMT, PJ_EINVAL);

    o_fmt = &offer->desc.fmt[o_idx];
    a_fmt = &answer->desc.fmt[a_idx];
    o_pt = format_pt(o_fmt);
    a_pt = format_pt(a_fmt);
    if (o_pt < 0 || a_pt < 0)
        return PJMEDIA_SDP_EFORMATNOTEQUAL;

    /* Below 96 the number alone identifies the format, so a static type never matches a dynamic
       one, even when their rtpmaps agree. */
    if (o_pt < 96 || a_pt < 96)
        return o_pt == a_pt ? PJ_SUCCESS : PJMEDIA_SDP_EFORMATNOTEQUAL;

    if (get_rtpmap(offer, o_fmt, &o_map) != PJ_SUCCESS || get_rtpmap(answer, a_fmt, &a_map) != PJ_SUCCESS)
        return PJ_EBUG;

    /* Dynamic types match by rtpmap, not by number: offer 96 opus/48000/2 and answer 111
       OPUS/48000/2 match, since encoding names compare case-insensitively. */
    if (!sdp_ieq(o_map.enc_name.ptr, o_map.enc_name.slen, a_map.enc_name.ptr, a_map.enc_name.slen) ||
        o_map.clock_rate != a_map.clock_rate || !same_param(&o_map.param, &a_map.param))
        return PJMEDIA_SDP_EFORMATNOTEQUAL;
    return PJ_SUCCESS;
}
