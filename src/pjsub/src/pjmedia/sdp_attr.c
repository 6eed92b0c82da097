/* Attribute lookup and the rtpmap/fmtp/rtcp value splitters. None of them writes into the
 * attribute text: results point into it. */
#include <pjmedia/sdp.h>
#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/pool.h>

#include "sdp_scan.h"

#include <string.h>

/* Leading decimal number of a counted string; false when it has no digit or does not fit. */
static pj_bool_t leading_number(const pj_str_t *s, pj_uint32_t *value)
{
    const char *p, *end;
    pj_uint64_t v = 0;

    if (!s->ptr || s->slen <= 0)
        return PJ_FALSE;
    p = s->ptr;
    end = p + s->slen;
    /* A value that starts with a blank or a sign has no leading number, so "abc" and " 96" both
       give false; digits stop at the first non-digit, so "96 opus/48000" gives 96. */
    if (!sdp_is_digit(*p))
        return PJ_FALSE;
    for (; p < end && sdp_is_digit(*p); ++p) {
        v = v * 10u + (pj_uint64_t)(*p - '0');
        /* Each digit is checked against the 32-bit range in a 64-bit accumulator, so "4294967296"
           fails instead of wrapping to 0. */
        if (v > 0xFFFFFFFFu)
            return PJ_FALSE;
    }
    *value = (pj_uint32_t)v;
    return PJ_TRUE;
}

/* First attribute of the list named exactly name[0..name_len) and, with fmt, for that format. */
static pjmedia_sdp_attr *find_attr(unsigned count, pjmedia_sdp_attr *const attr_array[],
                                   const char *name, pj_ssize_t name_len, const pj_str_t *fmt)
{
    pj_uint32_t wanted = 0;
    unsigned i;

    if (!attr_array || !name || name_len < 0)
        return NULL;
    /* The wanted payload type comes from the leading digits of fmt; a fmt without any matches
       nothing, even when an attribute of that name exists. */
    if (fmt && !leading_number(fmt, &wanted))
        return NULL;
    /* Only the first PJMEDIA_MAX_SDP_ATTR entries are searched, whatever count says. */
    if (count > PJMEDIA_MAX_SDP_ATTR)
        count = PJMEDIA_MAX_SDP_ATTR;

    for (i = 0; i < count; ++i) {
        pjmedia_sdp_attr *a = attr_array[i];
        pj_uint32_t value;
        /* Names must match exactly, in length and byte for byte, so case matters; NULL entries are
           skipped. A zero-length name matches attributes with an empty name without reading their
           pointer. */
        if (!a || a->name.slen != name_len ||
            (name_len && (!a->name.ptr || memcmp(a->name.ptr, name, (pj_size_t)name_len) != 0)))
            continue;
        if (!fmt)
            return a;
        /* The match is numeric on the value's leading digits, so fmt "96" finds "096 opus/48000"
           as well as "96 opus/48000"; the first match in array order wins. */
        if (leading_number(&a->value, &value) && value == wanted)
            return a;
    }
    return NULL;
}

PJ_DEF(pjmedia_sdp_attr*) pjmedia_sdp_attr_find2(unsigned count, pjmedia_sdp_attr *const attr_array[],
                                                 const char *name, const pj_str_t *fmt)
{
    if (!name)
        return NULL;
    return find_attr(count, attr_array, name, (pj_ssize_t)strlen(name), fmt);
}

PJ_DEF(pjmedia_sdp_attr*) pjmedia_sdp_media_find_attr2(const pjmedia_sdp_media *m,
                                                       const char *name, const pj_str_t *fmt)
{
    if (!m)
        return NULL;
    return pjmedia_sdp_attr_find2(m->attr_count, m->attr, name, fmt);
}

PJ_DEF(pjmedia_sdp_attr*) pjmedia_sdp_media_find_attr(const pjmedia_sdp_media *m,
                                                      const pj_str_t *name, const pj_str_t *fmt)
{
    if (!m || !name)
        return NULL;
    /* A counted name with a NULL pointer is searched as the empty name. */
    return find_attr(m->attr_count, m->attr, name->ptr ? name->ptr : "",
                     name->ptr ? name->slen : 0, fmt);
}

static pj_bool_t has_value(const pjmedia_sdp_attr *attr)
{
    return attr->value.ptr && attr->value.slen > 0;
}

PJ_DEF(pj_status_t) pjmedia_sdp_attr_get_rtpmap(const pjmedia_sdp_attr *attr, pjmedia_sdp_rtpmap *rtpmap)
{
    const char *p, *end, *b;
    pj_int64_t clock;

    PJ_ASSERT_RETURN(attr && rtpmap, PJ_EINVAL);
    PJ_ASSERT_RETURN(sdp_eq_cstr(&attr->name, "rtpmap"), PJ_EINVALIDOP);
    if (!has_value(attr))
        return PJMEDIA_SDP_EINATTR;

    p = attr->value.ptr;
    end = p + attr->value.slen;

    /* The value layout is "<pt> <enc>/<clock>[/<param>]"; e.g. "96 opus/48000/2" gives pt "96",
       enc_name "opus", clock_rate 48000 and param "2". Every result points into attr->value, and
       on failure the fields parsed before the error stay set. */
    p = sdp_skip_blanks(p, end);
    b = p;
    while (p < end && sdp_is_token(*p))
        ++p;
    /* The payload type must be followed by at least one blank, so a value made of only a token is
       rejected, and so is a token followed directly by '/'. */
    if (p == b || p >= end || !sdp_is_blank(*p))
        return PJMEDIA_SDP_EINRTPMAP;
    rtpmap->pt = sdp_str(b, p);

    p = sdp_skip_blanks(p, end);
    b = p;
    /* The encoding name runs to the first '/' or blank, so blanks are allowed between it and the
       slash. */
    while (p < end && *p != '/' && !sdp_is_blank(*p))
        ++p;
    if (p == b)
        return PJMEDIA_SDP_EINRTPMAP;
    rtpmap->enc_name = sdp_str(b, p);

    p = sdp_skip_blanks(p, end);
    if (p >= end || *p != '/')
        return PJMEDIA_SDP_EINRTPMAP;
    p = sdp_skip_blanks(p + 1, end);
    b = p;
    while (p < end && sdp_is_digit(*p))
        ++p;
    /* An empty digit run makes sdp_strict_uint return -1, so a missing clock rate fails; the limit
       is 4294967295. */
    clock = sdp_strict_uint(b, p, 0xFFFFFFFFu);
    if (clock < 0)
        return PJMEDIA_SDP_EINRTPMAP;
    rtpmap->clock_rate = (unsigned)clock;

    p = sdp_skip_blanks(p, end);
    rtpmap->param.ptr = NULL;
    rtpmap->param.slen = 0;
    /* Anything after the clock rate must start with '/', so "8000x" and "8000 2" fail. */
    if (p < end) {
        if (*p != '/')
            return PJMEDIA_SDP_EINRTPMAP;
        /* The parameter is the rest of the value, without the blanks that may end the line. */
        while (end > p + 1 && sdp_is_blank(end[-1]))
            --end;
        /* A lone trailing '/' leaves param empty, while "/2  " gives "2". */
        if (p + 1 < end)
            rtpmap->param = sdp_str(p + 1, end);
    }
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_sdp_attr_to_rtpmap(pj_pool_t *pool, const pjmedia_sdp_attr *attr,
                                               pjmedia_sdp_rtpmap **p_rtpmap)
{
    pjmedia_sdp_rtpmap *rtpmap;
    pj_status_t status;

    PJ_ASSERT_RETURN(pool && attr && p_rtpmap, PJ_EINVAL);
    /* The struct is allocated before parsing, so on failure it stays in the pool and *p_rtpmap is
       left untouched. */
    rtpmap = PJ_POOL_ALLOC_T(pool, pjmedia_sdp_rtpmap);
    if (!rtpmap)
        return PJ_ENOMEM;
    status = pjmedia_sdp_attr_get_rtpmap(attr, rtpmap);
    if (status == PJ_SUCCESS)
        *p_rtpmap = rtpmap;
    return status;
}

PJ_DEF(pj_status_t) pjmedia_sdp_attr_get_fmtp(const pjmedia_sdp_attr *attr, pjmedia_sdp_fmtp *fmtp)
{
    const char *p, *end, *b;

    PJ_ASSERT_RETURN(attr && fmtp, PJ_EINVAL);
    PJ_ASSERT_RETURN(sdp_eq_cstr(&attr->name, "fmtp"), PJ_EINVALIDOP);
    if (!has_value(attr))
        return PJMEDIA_SDP_EINFMTP;

    p = attr->value.ptr;
    end = p + attr->value.slen;
    p = sdp_skip_blanks(p, end);
    b = p;
    /* The format is the first word, which ends at a blank, CR or LF. */
    p = sdp_scan_word(p, end, 0);
    if (p == b)
        return PJMEDIA_SDP_EINFMTP;
    fmtp->fmt = sdp_str(b, p);
    p = sdp_skip_blanks(p, end);
    /* The parameter is everything after the blanks up to the end of the value, untrimmed and
       possibly empty; "101 0-15" gives fmt "101" and fmt_param "0-15". */
    fmtp->fmt_param = sdp_str(p, end);
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_sdp_attr_get_rtcp(const pjmedia_sdp_attr *attr, pjmedia_sdp_rtcp_attr *rtcp)
{
    const char *p, *end, *b;
    pj_str_t *fields[3];
    pj_int64_t port;
    unsigned i;

    PJ_ASSERT_RETURN(attr && rtcp, PJ_EINVAL);
    PJ_ASSERT_RETURN(sdp_eq_cstr(&attr->name, "rtcp"), PJ_EINVALIDOP);
    if (!has_value(attr))
        return PJMEDIA_SDP_EINRTCP;

    p = attr->value.ptr;
    end = p + attr->value.slen;
    p = sdp_skip_blanks(p, end);
    b = p;
    p = sdp_scan_word(p, end, 0);
    /* The port is the first word and must be only digits up to 65535, so "9x" and "70000" both
       fail. */
    port = sdp_strict_uint(b, p, 65535);
    if (port < 0)
        return PJMEDIA_SDP_EINRTCP;

    rtcp->port = (unsigned)port;
    rtcp->net_type.ptr = rtcp->addr_type.ptr = rtcp->addr.ptr = NULL;
    rtcp->net_type.slen = rtcp->addr_type.slen = rtcp->addr.slen = 0;

    p = sdp_skip_blanks(p, end);
    /* A value holding only a port leaves the three address fields NULL with length 0. */
    if (p == end)
        return PJ_SUCCESS;

    /* "<port> <net_type> <addr_type> <addr>": the address part is all or nothing. */
    fields[0] = &rtcp->net_type;
    fields[1] = &rtcp->addr_type;
    fields[2] = &rtcp->addr;
    for (i = 0; i < 3; ++i) {
        p = sdp_skip_blanks(p, end);
        b = p;
        p = sdp_scan_word(p, end, 0);
        /* Fewer than three words after the port fails, though fields already read stay set; words
           after the third are ignored. */
        if (p == b)
            return PJMEDIA_SDP_EINRTCP;
        *fields[i] = sdp_str(b, p);
    }
    return PJ_SUCCESS;
}

static pj_bool_t is_rtp_avp_or_savp(const pj_str_t *t)
{
    return sdp_ieq(t->ptr, t->slen, "RTP/AVP", 7) || sdp_ieq(t->ptr, t->slen, "RTP/SAVP", 8);
}

PJ_DEF(pj_status_t) pjmedia_sdp_transport_cmp(const pj_str_t *t1, const pj_str_t *t2)
{
    PJ_ASSERT_RETURN(t1 && t2, PJ_EINVAL);
    /* Transports match when they are equal ignoring case, or when both are RTP/AVP or RTP/SAVP in
       any case mix, so "RTP/AVP" and "rtp/savp" match while "RTP/AVPF" matches only itself. */
    if (sdp_ieq(t1->ptr, t1->slen, t2->ptr, t2->slen))
        return PJ_SUCCESS;
    if (is_rtp_avp_or_savp(t1) && is_rtp_avp_or_savp(t2))
        return PJ_SUCCESS;
    return PJMEDIA_SDP_ETPORTNOTEQUAL;
}
