/* fmtp parameters of a media line, copied out of the SDP text. */
#include <pjmedia/stream_common.h>
#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/pool.h>

#include "sdp_scan.h"

#include <string.h>

/* Whitespace as trimmed around fmtp names and values. */
static int is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Narrows [*b, *e) past leading and trailing whitespace. The range may end up empty. */
static void trim(const char **b, const char **e)
{
    while (*b < *e && is_space(**b))
        ++*b;
    while (*e > *b && is_space((*e)[-1]))
        --*e;
}

PJ_DEF(pj_status_t) pjmedia_stream_info_parse_fmtp(pj_pool_t *pool, const pjmedia_sdp_media *m,
                                                   unsigned pt, pjmedia_codec_fmtp *fmtp)
{
    char fmt_buf[12];
    char *q = fmt_buf + sizeof(fmt_buf);
    pj_str_t fmt;
    const pjmedia_sdp_attr *attr;
    pjmedia_sdp_fmtp sdp_fmtp;
    const char *p, *end;
    pj_status_t status;

    PJ_ASSERT_RETURN(pool && m && fmtp, PJ_EINVAL);
    memset(fmtp, 0, sizeof(*fmtp));

    /* Writes pt in decimal backwards from the buffer's end: 101 puts '1', '0', '1' right to left,
       giving "101". Twelve bytes hold any 32-bit value. */
    do {
        *--q = (char)('0' + pt % 10u);
        pt /= 10u;
    } while (pt);
    fmt.ptr = q;
    fmt.slen = fmt_buf + sizeof(fmt_buf) - q;

    attr = pjmedia_sdp_media_find_attr2(m, "fmtp", &fmt);
    /* A format with no fmtp line succeeds with cnt 0. */
    if (!attr)
        return PJ_SUCCESS;
    status = pjmedia_sdp_attr_get_fmtp(attr, &sdp_fmtp);
    if (status != PJ_SUCCESS)
        return status;

    p = sdp_fmtp.fmt_param.ptr;
    end = p + sdp_fmtp.fmt_param.slen;
    /* Parameters beyond PJMEDIA_CODEC_MAX_FMTP_CNT are dropped without error. */
    while (p < end && fmtp->cnt < PJMEDIA_CODEC_MAX_FMTP_CNT) {
        const char *item_end = (const char *)memchr(p, ';', (pj_size_t)(end - p));
        const char *eq, *nb, *ne, *vb, *ve;
        if (!item_end)
            item_end = end;
        /* Only the first '=' separates: the value runs to the ';' ("d=x=y" is d = "x=y"). */
        eq = (const char *)memchr(p, '=', (pj_size_t)(item_end - p));
        if (eq) {
            nb = p;
            ne = eq;
            vb = eq + 1;
        } else {
            /* With no '=', the name is empty and the whole item is the value, as with "0-15". */
            nb = ne = p;
            vb = p;
        }
        ve = item_end;
        trim(&nb, &ne);
        trim(&vb, &ve);
        /* Items empty on both sides after trimming, such as from ";;" or a trailing ';', are
           skipped. */
        if (ne > nb || ve > vb) {
            status = sdp_pool_copy(pool, nb, ne, &fmtp->param[fmtp->cnt].name);
            if (status == PJ_SUCCESS)
                status = sdp_pool_copy(pool, vb, ve, &fmtp->param[fmtp->cnt].val);
            if (status != PJ_SUCCESS)
                return status;
            ++fmtp->cnt;
        }
        /* Steps past the ';'. The last item ends the loop. */
        p = item_end < end ? item_end + 1 : end;
    }
    return PJ_SUCCESS;
}
