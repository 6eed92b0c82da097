/* RTCP packets other than our report: parsing received compounds, building SDES and BYE. */
#include <pjmedia/rtcp.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/os.h>

#include "rtcp_clock.h"
#include "rtp_byteorder.h"

#include <string.h>

#define RTCP_VERSION        2
#define HDR_LEN             8
#define SENDER_INFO_LEN     20
#define REPORT_BLOCK_LEN    24
#define SDES_ITEM_MAX       255

static pj_uint32_t own_ssrc(const pjmedia_rtcp_session *sess)
{
    return rtp_read32((const pj_uint8_t *)&sess->rtcp_rr_pkt + 4);
}

/* A report block about our own stream: what the peer sees of it, and the round trip. */
static void on_report_block(pjmedia_rtcp_session *sess, const pj_uint8_t *p, const pj_timestamp *now)
{
    if (rtp_read32(p) != own_ssrc(sess))
        return;

    pj_uint32_t lost24 = ((pj_uint32_t)p[5] << 16) | ((pj_uint32_t)p[6] << 8) | p[7];
    sess->stat.tx.loss = (lost24 & 0x800000) ? 0 : lost24;
    pj_uint32_t jitter = rtp_read32(p + 12);
    if (sess->clock_rate)
        sess->stat.tx.jitter_usec = (unsigned)((pj_uint64_t)jitter * 1000000u / sess->clock_rate);
    ++sess->stat.tx.update_cnt;
    pj_gettimeofday(&sess->stat.tx.update);

    pj_uint32_t lsr = rtp_read32(p + 16);
    pj_uint32_t dlsr = rtp_read32(p + 20);
    if (lsr == 0)
        return;
    pjmedia_rtcp_ntp_rec ntp;
    pjsub_rtcp_ntp_at(sess, now, &ntp);
    pj_uint32_t since_lsr = ((ntp.hi << 16) | (ntp.lo >> 16)) - lsr;
    if (since_lsr < dlsr) {
        PJ_LOG(5, (sess->name, "RTCP report with a delay since our SR beyond now, no RTT"));
        return;
    }
    pj_uint64_t rtt = since_lsr - dlsr;
    sess->stat.rtt_usec = (unsigned)(rtt * 1000000u / 65536u);
    ++sess->stat.rtt_update_cnt;
}

static void on_report_blocks(pjmedia_rtcp_session *sess, const pj_uint8_t *p, const pj_uint8_t *end,
                             unsigned count, const pj_timestamp *now)
{
    for (unsigned i = 0; i < count && end - p >= REPORT_BLOCK_LEN; ++i, p += REPORT_BLOCK_LEN)
        on_report_block(sess, p, now);
}

void pjsub_rtcp_rx_rtcp_at(pjmedia_rtcp_session *sess, const void *pkt, pj_size_t size,
                           const pj_timestamp *now)
{
    if (!sess || !pkt)
        return;

    const pj_uint8_t *p = (const pj_uint8_t *)pkt;
    const pj_uint8_t *end = p + size;
    while (end - p >= 4) {
        if ((p[0] >> 6) != RTCP_VERSION) {
            PJ_LOG(5, (sess->name, "RTCP packet with version %d ignored", p[0] >> 6));
            return;
        }
        unsigned count = p[0] & 0x1F;
        unsigned pt = p[1];
        pj_size_t len = ((pj_size_t)rtp_read16(p + 2) + 1) * 4;
        if (len > (pj_size_t)(end - p)) {
            PJ_LOG(5, (sess->name, "RTCP packet type %u longer than the datagram, ignored", pt));
            return;
        }
        const pj_uint8_t *pkt_end = p + len;

        if (pt == PJMEDIA_RTCP_SR && len >= HDR_LEN + SENDER_INFO_LEN) {
            pj_uint32_t ntp_sec = rtp_read32(p + 8);
            pj_uint32_t ntp_frac = rtp_read32(p + 12);
            sess->rx_lsr = (ntp_sec << 16) | (ntp_frac >> 16);
            sess->rx_lsr_time = *now;
            if (sess->rx_lsr_time.u64 == 0)
                sess->rx_lsr_time.u64 = 1;
            on_report_blocks(sess, p + HDR_LEN + SENDER_INFO_LEN, pkt_end, count, now);
        } else if (pt == PJMEDIA_RTCP_RR && len >= HDR_LEN) {
            on_report_blocks(sess, p + HDR_LEN, pkt_end, count, now);
        }
        /* SDES and BYE carry nothing the session keeps; other types are skipped. */
        p = pkt_end;
    }
}

PJ_DEF(void) pjmedia_rtcp_rx_rtcp(pjmedia_rtcp_session *sess, const void *pkt, pj_size_t size)
{
    pj_timestamp now;
    pj_get_timestamp(&now);
    pjsub_rtcp_rx_rtcp_at(sess, pkt, size, &now);
}

static pj_bool_t item_ok(const pj_str_t *s)
{
    return s->slen >= 0 && s->slen <= SDES_ITEM_MAX && (s->slen == 0 || s->ptr);
}

static pj_size_t pad4(pj_size_t n)
{
    return (n + 3) & ~(pj_size_t)3;
}

PJ_DEF(pj_status_t) pjmedia_rtcp_build_rtcp_sdes(pjmedia_rtcp_session *sess, void *buf,
                                                 pj_size_t *length, const pjmedia_rtcp_sdes *sdes)
{
    if (!sess || !buf || !length || !sdes)
        return PJ_EINVAL;

    const pj_str_t *items[] = { &sdes->cname, &sdes->name, &sdes->email, &sdes->phone,
                                &sdes->loc, &sdes->tool, &sdes->note };
    pj_size_t total = HDR_LEN;
    for (unsigned i = 0; i < PJ_ARRAY_SIZE(items); ++i) {
        if (!item_ok(items[i]))
            return PJ_EINVAL;
        if (items[i]->slen)
            total += 2 + (pj_size_t)items[i]->slen;
    }
    /* The item list ends with a zero byte, then zeros up to the next 32-bit boundary. */
    total = pad4(total + 1);
    if (total > *length)
        return PJ_ETOOSMALL;

    pj_uint8_t *p = (pj_uint8_t *)buf;
    memset(p, 0, total);
    rtcp_write_common(p, PJMEDIA_RTCP_SDES, 1, total, own_ssrc(sess));
    pj_uint8_t *w = p + HDR_LEN;
    for (unsigned i = 0; i < PJ_ARRAY_SIZE(items); ++i) {
        if (!items[i]->slen)
            continue;
        w[0] = (pj_uint8_t)(RTCP_SDES_CNAME + i);
        w[1] = (pj_uint8_t)items[i]->slen;
        memcpy(w + 2, items[i]->ptr, (pj_size_t)items[i]->slen);
        w += 2 + items[i]->slen;
    }
    *length = total;
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_rtcp_build_rtcp_bye(pjmedia_rtcp_session *sess, void *buf,
                                                pj_size_t *length, const pj_str_t *reason)
{
    if (!sess || !buf || !length)
        return PJ_EINVAL;
    if (reason && !item_ok(reason))
        return PJ_EINVAL;

    pj_size_t reason_len = reason ? (pj_size_t)reason->slen : 0;
    pj_size_t total = HDR_LEN + (reason_len ? pad4(1 + reason_len) : 0);
    if (total > *length)
        return PJ_ETOOSMALL;

    pj_uint8_t *p = (pj_uint8_t *)buf;
    memset(p, 0, total);
    rtcp_write_common(p, PJMEDIA_RTCP_BYE, 1, total, own_ssrc(sess));
    if (reason_len) {
        p[HDR_LEN] = (pj_uint8_t)reason_len;
        memcpy(p + HDR_LEN + 1, reason->ptr, reason_len);
    }
    *length = total;
    return PJ_SUCCESS;
}
