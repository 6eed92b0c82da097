/* Stream information from an SDP pair: only the chosen media line of each session is read, and
 * everything kept in the result is copied out of both sessions. */
#include <pjmedia/stream.h>
#include <pjmedia/errno.h>
#include <pjmedia/sdp_neg.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/pool.h>
#include <pj/rand.h>
#include <pj/sock.h>

#include "sdp_scan.h"

#include <stdio.h>
#include <string.h>

/* Highest payload type an RTP header can carry. */
#define MAX_RTP_PT 127

static pj_bool_t str_ieq(const pj_str_t *s, const char *c)
{
    return sdp_ieq(s->ptr, s->slen, c, (pj_ssize_t)strlen(c));
}

/* Address family of "IN IP4"/"IN IP6", or -1. */
static int conn_af(const pj_str_t *net_type, const pj_str_t *addr_type)
{
    if (!str_ieq(net_type, "IN"))
        return -1;
    if (str_ieq(addr_type, "IP4"))
        return pj_AF_INET();
    if (str_ieq(addr_type, "IP6"))
        return pj_AF_INET6();
    return -1;
}

/* Payload type of a format: all digits and within the RTP range, else -1. */
static int format_pt(const pj_str_t *fmt)
{
    if (!fmt->ptr || fmt->slen <= 0)
        return -1;
    return (int)sdp_strict_uint(fmt->ptr, fmt->ptr + fmt->slen, MAX_RTP_PT);
}

static pj_bool_t get_rtpmap(const pjmedia_sdp_media *m, const pj_str_t *fmt, pjmedia_sdp_rtpmap *rtpmap)
{
    const pjmedia_sdp_attr *a = pjmedia_sdp_media_find_attr2(m, "rtpmap", fmt);
    return a && pjmedia_sdp_attr_get_rtpmap(a, rtpmap) == PJ_SUCCESS;
}

static pj_bool_t is_telephone_event(const pjmedia_sdp_rtpmap *rtpmap, pj_bool_t ignore_case)
{
    return ignore_case ? str_ieq(&rtpmap->enc_name, "telephone-event")
                       : sdp_eq_cstr(&rtpmap->enc_name, "telephone-event");
}

/* Payload type of the media line's first telephone-event rtpmap, -1 when there is none. */
static int event_pt(const pjmedia_sdp_media *m)
{
    unsigned i, count = m->attr_count > PJMEDIA_MAX_SDP_ATTR ? PJMEDIA_MAX_SDP_ATTR : m->attr_count;
    for (i = 0; i < count; ++i) {
        pjmedia_sdp_rtpmap rtpmap;
        int pt;
        if (!m->attr[i] || !sdp_eq_cstr(&m->attr[i]->name, "rtpmap") ||
            pjmedia_sdp_attr_get_rtpmap(m->attr[i], &rtpmap) != PJ_SUCCESS ||
            !is_telephone_event(&rtpmap, PJ_TRUE))
            continue;
        pt = format_pt(&rtpmap.pt);
        if (pt >= 0)
            return pt;
    }
    return -1;
}

static pjmedia_dir local_direction(const pjmedia_sdp_media *local_m, const pj_sockaddr *local_addr,
                                   const pj_sockaddr *rem_addr)
{
    if (local_m->desc.port == 0 || !pj_sockaddr_has_addr(local_addr) || !pj_sockaddr_has_addr(rem_addr) ||
        pjmedia_sdp_media_find_attr2(local_m, "inactive", NULL))
        return PJMEDIA_DIR_NONE;
    if (pjmedia_sdp_media_find_attr2(local_m, "sendonly", NULL))
        return PJMEDIA_DIR_ENCODING;
    if (pjmedia_sdp_media_find_attr2(local_m, "recvonly", NULL))
        return PJMEDIA_DIR_DECODING;
    return PJMEDIA_DIR_ENCODING_DECODING;
}

/* Remote a=rtcp when usable, else the RTP address with the next port. */
static void remote_rtcp(pjmedia_stream_info *si, const pjmedia_sdp_media *rem_m)
{
    const pjmedia_sdp_attr *a = pjmedia_sdp_media_find_attr2(rem_m, "rtcp", NULL);
    pjmedia_sdp_rtcp_attr rtcp;
    pj_uint16_t port = (pj_uint16_t)(pj_sockaddr_get_port(&si->rem_addr) + 1);

    if (a && pjmedia_sdp_attr_get_rtcp(a, &rtcp) == PJ_SUCCESS) {
        int af = rtcp.addr.slen > 0 ? conn_af(&rtcp.net_type, &rtcp.addr_type) : -1;
        if (af >= 0 && pj_sockaddr_init(af, &si->rem_rtcp, &rtcp.addr, (pj_uint16_t)rtcp.port) == PJ_SUCCESS)
            return;
        /* Without a usable address the port still applies to the RTP address. */
        port = (pj_uint16_t)rtcp.port;
    }
    pj_sockaddr_cp(&si->rem_rtcp, &si->rem_addr);
    pj_sockaddr_set_port(&si->rem_rtcp, port);
}

/* Index of the local format to receive: the first static one, or the first dynamic one with an
 * rtpmap that is not telephone-event. */
static pj_status_t choose_local_format(const pjmedia_sdp_media *local_m, unsigned *index,
                                       pjmedia_sdp_rtpmap *rtpmap, pj_bool_t *has_rtpmap)
{
    unsigned i, count = local_m->desc.fmt_count > PJMEDIA_MAX_SDP_FMT ? PJMEDIA_MAX_SDP_FMT
                                                                      : local_m->desc.fmt_count;
    for (i = 0; i < count; ++i) {
        const pj_str_t *fmt = &local_m->desc.fmt[i];
        int pt = format_pt(fmt);
        if (pt < 0)
            return PJMEDIA_EINVALIDPT;
        *has_rtpmap = get_rtpmap(local_m, fmt, rtpmap);
        if (pt < 96 || (*has_rtpmap && !is_telephone_event(rtpmap, PJ_FALSE))) {
            *index = i;
            return PJ_SUCCESS;
        }
    }
    return PJMEDIA_EINVALIDPT;
}

/* Codec of a static payload type: the local rtpmap when there is one, else the codec manager's. */
static pj_status_t static_codec(pjmedia_stream_info *si, pj_pool_t *pool, pjmedia_codec_mgr *mgr,
                                unsigned pt, const pjmedia_sdp_rtpmap *rtpmap, pj_bool_t has_rtpmap)
{
    const char *enc;
    pj_ssize_t enc_len;

    if (has_rtpmap) {
        si->fmt.type = PJMEDIA_TYPE_AUDIO;
        si->fmt.pt = pt;
        si->fmt.clock_rate = rtpmap->clock_rate;
        si->fmt.channel_cnt = rtpmap->param.slen > 0
            ? sdp_leading_u32(rtpmap->param.ptr, rtpmap->param.ptr + rtpmap->param.slen, NULL) : 1;
        /* G.722 runs at 16 kHz although its RTP clock is announced as 8000 (RFC 3551). */
        if (pt == 9)
            si->fmt.clock_rate = 16000;
        enc = rtpmap->enc_name.ptr;
        enc_len = rtpmap->enc_name.slen;
    } else {
        const pjmedia_codec_info *info;
        /* A static payload type that no codec implements is an unsupported codec. */
        if (pjmedia_codec_mgr_get_codec_info(mgr, pt, &info) != PJ_SUCCESS || !info)
            return PJMEDIA_CODEC_EUNSUP;
        si->fmt = *info;
        enc = info->encoding_name.ptr;
        enc_len = info->encoding_name.slen;
    }
    si->tx_pt = pt;
    return sdp_pool_copy(pool, enc, enc + (enc_len > 0 ? enc_len : 0), &si->fmt.encoding_name);
}

/* Codec of a dynamic payload type: the codec manager's first descriptor for
 * "<encoding>/<clock>/<channels>", and the remote format that matches ours to send with. */
static pj_status_t dynamic_codec(pjmedia_stream_info *si, pj_pool_t *pool, pjmedia_codec_mgr *mgr,
                                 const pjmedia_sdp_media *local_m, unsigned local_idx,
                                 const pjmedia_sdp_media *rem_m, const pjmedia_sdp_rtpmap *rtpmap)
{
    pjmedia_codec_id id;
    pj_str_t id_str;
    const pjmedia_codec_info *info[1];
    unsigned count = 1, j, rem_count;
    int n;
    pj_status_t status;

    n = snprintf(id, sizeof(id), "%.*s/%u/%.*s", (int)rtpmap->enc_name.slen, rtpmap->enc_name.ptr,
                 rtpmap->clock_rate, rtpmap->param.slen > 0 ? (int)rtpmap->param.slen : 1,
                 rtpmap->param.slen > 0 ? rtpmap->param.ptr : "1");
    /* A cut id would match by prefix a codec the SDP does not name. */
    if (n < 0 || (size_t)n >= sizeof(id))
        return PJ_ENOTFOUND;
    id_str.ptr = id;
    id_str.slen = n;

    status = pjmedia_codec_mgr_find_codecs_by_id(mgr, &id_str, &count, info, NULL);
    if (status != PJ_SUCCESS)
        return status;
    if (count == 0 || !info[0])
        return PJ_ENOTFOUND;
    si->fmt = *info[0];
    status = sdp_pool_copy(pool, info[0]->encoding_name.ptr,
                           info[0]->encoding_name.ptr + (info[0]->encoding_name.slen > 0
                                                         ? info[0]->encoding_name.slen : 0),
                           &si->fmt.encoding_name);
    if (status != PJ_SUCCESS)
        return status;

    rem_count = rem_m->desc.fmt_count > PJMEDIA_MAX_SDP_FMT ? PJMEDIA_MAX_SDP_FMT : rem_m->desc.fmt_count;
    for (j = 0; j < rem_count; ++j) {
        int rem_pt = format_pt(&rem_m->desc.fmt[j]);
        if (rem_pt < 0)
            continue;
        if (pjmedia_sdp_neg_fmt_match(pool, (pjmedia_sdp_media *)local_m, local_idx,
                                      (pjmedia_sdp_media *)rem_m, j, 0) == PJ_SUCCESS) {
            si->tx_pt = (unsigned)rem_pt;
            return PJ_SUCCESS;
        }
    }
    return PJMEDIA_EMISSINGRTPMAP;
}

/* Leading number of an attribute value, blanks and line ends before it skipped. */
static pj_uint32_t attr_u32(const pjmedia_sdp_attr *a)
{
    const char *p = a->value.ptr, *end = a->value.ptr + a->value.slen;
    while (p < end && (sdp_class(*p) & (SDP_CLASS_BLANK | SDP_CLASS_EOL)))
        ++p;
    return sdp_leading_u32(p, end, NULL);
}

/* Codec defaults, then the fmtp of both sides and the remote packet time. */
static pj_status_t codec_param(pjmedia_stream_info *si, pj_pool_t *pool, pjmedia_codec_mgr *mgr,
                               const pjmedia_sdp_media *local_m, const pjmedia_sdp_media *rem_m)
{
    pjmedia_codec_param *param;
    const pjmedia_sdp_attr *a;
    pj_status_t status;

    param = PJ_POOL_ZALLOC_T(pool, pjmedia_codec_param);
    if (!param)
        return PJ_ENOMEM;
    si->param = param;
    status = pjmedia_codec_mgr_get_default_param(mgr, &si->fmt, param);
    if (status != PJ_SUCCESS)
        memset(param, 0, sizeof(*param));   /* no codec: nothing half-filled is left behind */

    if (pjmedia_stream_info_parse_fmtp(pool, rem_m, si->tx_pt, &param->setting.enc_fmtp) != PJ_SUCCESS)
        param->setting.enc_fmtp.cnt = 0;
    if (pjmedia_stream_info_parse_fmtp(pool, local_m, si->rx_pt, &param->setting.dec_fmtp) != PJ_SUCCESS)
        param->setting.dec_fmtp.cnt = 0;

    a = pjmedia_sdp_media_find_attr2(rem_m, "ptime", NULL);
    if (a && a->value.slen > 0 && param->info.frm_ptime) {
        pj_uint32_t ptime = attr_u32(a);
        pj_uint64_t frames = ((pj_uint64_t)ptime + param->info.frm_ptime / 2u) / param->info.frm_ptime;
        if (frames > 0)
            param->setting.frm_per_pkt = (pj_uint8_t)(frames > 255 ? 255 : frames);
    }
    a = pjmedia_sdp_media_find_attr2(rem_m, "maxptime", NULL);
    if (a && a->value.slen > 0)
        si->tx_maxptime = attr_u32(a);
    return status;
}

PJ_DEF(pj_status_t) pjmedia_stream_info_from_sdp(pjmedia_stream_info *si, pj_pool_t *pool,
                                                 pjmedia_endpt *endpt,
                                                 const pjmedia_sdp_session *local,
                                                 const pjmedia_sdp_session *remote,
                                                 unsigned stream_idx)
{
    const pjmedia_sdp_media *local_m, *rem_m;
    const pjmedia_sdp_conn *local_conn, *rem_conn;
    pjmedia_codec_mgr *mgr;
    pj_sockaddr local_addr;
    pjmedia_sdp_rtpmap rtpmap;
    pj_bool_t has_rtpmap = PJ_FALSE;
    unsigned idx = 0;
    int local_af, rem_af, pt;
    pj_status_t status;

    PJ_ASSERT_RETURN(si && pool && endpt && local && remote, PJ_EINVAL);
    PJ_ASSERT_RETURN(stream_idx < PJMEDIA_MAX_SDP_MEDIA && stream_idx < local->media_count &&
                     stream_idx < remote->media_count, PJ_EINVAL);
    local_m = local->media[stream_idx];
    rem_m = remote->media[stream_idx];
    PJ_ASSERT_RETURN(local_m && rem_m, PJ_EINVAL);

    local_conn = local_m->conn ? local_m->conn : local->conn;
    rem_conn = rem_m->conn ? rem_m->conn : remote->conn;
    if (!local_conn || !rem_conn)
        return PJMEDIA_SDP_EMISSINGCONN;

    if (!str_ieq(&local_m->desc.media, "audio"))
        return PJMEDIA_EINVALIMEDIATYPE;

    memset(si, 0, sizeof(*si));
    si->type = PJMEDIA_TYPE_AUDIO;

    if (pjmedia_sdp_transport_cmp(&rem_m->desc.transport, &local_m->desc.transport) != PJ_SUCCESS)
        return PJMEDIA_SDPNEG_EINVANSTP;
    if (str_ieq(&local_m->desc.transport, "RTP/AVP")) {
        si->proto = PJMEDIA_TP_PROTO_RTP_AVP;
    } else if (str_ieq(&local_m->desc.transport, "RTP/SAVP")) {
        si->proto = PJMEDIA_TP_PROTO_RTP_SAVP;
    } else {
        /* Other profiles (RTP/SAVPF, UDP/TLS/RTP/SAVP, ...) are not ours to stream. */
        si->proto = PJMEDIA_TP_PROTO_UNKNOWN;
        return PJ_SUCCESS;
    }

    rem_af = conn_af(&rem_conn->net_type, &rem_conn->addr_type);
    if (rem_af < 0)
        return PJ_EAFNOTSUP;
    if (pj_sockaddr_init(rem_af, &si->rem_addr, &rem_conn->addr, rem_m->desc.port) != PJ_SUCCESS)
        return PJMEDIA_EINVALIDIP;

    local_af = conn_af(&local_conn->net_type, &local_conn->addr_type);
    if (local_af < 0)
        return PJ_SUCCESS;
    if (local_af != rem_af)
        return PJ_EAFNOTSUP;
    if (pj_sockaddr_init(local_af, &local_addr, &local_conn->addr, 0) != PJ_SUCCESS)
        return PJMEDIA_EINVALIDIP;

    si->dir = local_direction(local_m, &local_addr, &si->rem_addr);
    if (local_m->desc.port == 0)
        return PJ_SUCCESS;

    remote_rtcp(si, rem_m);

    status = choose_local_format(local_m, &idx, &rtpmap, &has_rtpmap);
    if (status != PJ_SUCCESS)
        return status;
    pt = format_pt(&local_m->desc.fmt[idx]);
    si->rx_pt = (unsigned)pt;

    mgr = pjmedia_endpt_get_codec_mgr(endpt);
    if (!mgr)
        return PJ_EINVAL;
    if (pt < 96)
        status = static_codec(si, pool, mgr, (unsigned)pt, &rtpmap, has_rtpmap);
    else
        status = dynamic_codec(si, pool, mgr, local_m, idx, rem_m, &rtpmap);
    if (status != PJ_SUCCESS)
        return status;

    status = codec_param(si, pool, mgr, local_m, rem_m);
    if (status == PJ_ENOMEM || (status != PJ_SUCCESS && si->dir != PJMEDIA_DIR_NONE))
        return status;

    si->rx_event_pt = event_pt(local_m);
    si->tx_event_pt = event_pt(rem_m);
    si->ssrc = (pj_uint32_t)pj_rand();
    si->jb_init = si->jb_max = si->jb_min_pre = si->jb_max_pre = -1;
    return PJ_SUCCESS;
}
