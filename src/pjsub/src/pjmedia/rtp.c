/* RTP session: header building on send, header splitting and source checks on receive. */
#include <pjmedia/rtp.h>
#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/rand.h>

#include "rtp_byteorder.h"

#include <string.h>

#define RTP_VERSION     2
#define RTP_HDR_LEN     12
#define SEQ_MOD         0x10000u
#define MAX_DROPOUT     3000
#define MAX_MISORDER    100
#define MIN_SEQUENTIAL  2

PJ_DEF(pj_status_t) pjmedia_rtp_session_init(pjmedia_rtp_session *ses, int default_pt,
                                             pj_uint32_t sender_ssrc)
{
    PJ_ASSERT_RETURN(ses, PJ_EINVAL);
    PJ_ASSERT_RETURN(default_pt >= 0 && default_pt <= 127, PJ_EINVAL);

    if (sender_ssrc == 0 || sender_ssrc == 0xFFFFFFFFu)
        sender_ssrc = (pj_uint32_t)pj_rand();

    pjmedia_rtp_session zero = {0};
    *ses = zero;
    ses->out_pt = (pj_uint16_t)default_pt;
    ses->out_extseq = (pj_uint32_t)pj_rand() & 0x7FFF;
    ses->out_hdr.v = RTP_VERSION;
    ses->out_hdr.pt = (pj_uint16_t)default_pt;
    ses->out_hdr.seq = rtp_swap16((pj_uint16_t)ses->out_extseq);
    ses->out_hdr.ts = 0;
    ses->out_hdr.ssrc = rtp_swap32(sender_ssrc);
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_rtp_session_init2(pjmedia_rtp_session *ses,
                                              pjmedia_rtp_session_setting settings)
{
    int pt = (settings.flags & PJMEDIA_RTP_SESSION_SETTING_PT) ? settings.default_pt : 0;
    pj_uint32_t ssrc = (settings.flags & PJMEDIA_RTP_SESSION_SETTING_SSRC) ? settings.sender_ssrc : 0;
    pj_status_t status = pjmedia_rtp_session_init(ses, pt, ssrc);
    if (status != PJ_SUCCESS)
        return status;
    if (settings.flags & PJMEDIA_RTP_SESSION_SETTING_SEQ) {
        ses->out_extseq = settings.seq;
        ses->out_hdr.seq = rtp_swap16(settings.seq);
    }
    if (settings.flags & PJMEDIA_RTP_SESSION_SETTING_TS)
        ses->out_hdr.ts = rtp_swap32(settings.ts);
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_rtp_encode_rtp(pjmedia_rtp_session *ses, int pt, int m, int payload_len,
                                           int ts_len, const void **rtphdr, int *hdrlen)
{
    PJ_ASSERT_RETURN(ses && pt >= -1 && pt <= 127 && payload_len >= 0, PJ_EINVAL);

    /* The clock runs even when nothing is sent (silence), so the peer sees the gap. */
    ses->out_hdr.ts = rtp_swap32(rtp_swap32(ses->out_hdr.ts) + (pj_uint32_t)ts_len);

    /* A clock tick only: no packet, so no header is handed out either. */
    if (payload_len == 0)
        return PJ_SUCCESS;

    ++ses->out_extseq;
    ses->out_hdr.pt = (pj_uint16_t)(pt == -1 ? ses->out_pt : pt);
    ses->out_hdr.m = m ? 1 : 0;
    ses->out_hdr.seq = rtp_swap16((pj_uint16_t)ses->out_extseq);
    if (rtphdr)
        *rtphdr = &ses->out_hdr;
    if (hdrlen)
        *hdrlen = (int)sizeof(pjmedia_rtp_hdr);
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_rtp_decode_rtp(pjmedia_rtp_session *ses, const void *pkt, int pkt_len,
                                           const pjmedia_rtp_hdr **hdr, const void **payload,
                                           unsigned *payloadlen)
{
    PJ_UNUSED_ARG(ses);
    PJ_ASSERT_RETURN(pkt && hdr && payload && payloadlen, PJ_EINVAL);

    const pj_uint8_t *bytes = (const pj_uint8_t *)pkt;
    if (pkt_len < 1)
        return PJMEDIA_RTP_EINLEN;
    if ((bytes[0] >> 6) != RTP_VERSION)
        return PJMEDIA_RTP_EINVER;
    if (pkt_len < RTP_HDR_LEN)
        return PJMEDIA_RTP_EINLEN;

    unsigned len = (unsigned)pkt_len;
    unsigned offset = RTP_HDR_LEN + 4u * (bytes[0] & 0x0F);
    if (bytes[0] & 0x10) {
        /* The extension head itself must be inside the packet before its length is read. */
        if (offset + 4 > len)
            return PJMEDIA_RTP_EINLEN;
        offset += 4u * (1u + rtp_read16(bytes + offset + 2));
    }
    if (offset > len)
        return PJMEDIA_RTP_EINLEN;

    unsigned plen = len - offset;
    /* The last byte counts the padding (itself included). A count that does not fit the
     * payload is no padding: the payload is kept whole. */
    if ((bytes[0] & 0x20) && plen > 0 && bytes[len - 1] <= plen)
        plen -= bytes[len - 1];

    *hdr = (const pjmedia_rtp_hdr *)pkt;
    *payload = bytes + offset;
    *payloadlen = plen;
    return PJ_SUCCESS;
}

PJ_DEF(void) pjmedia_rtp_seq_init(pjmedia_rtp_seq_session *sess, pj_uint16_t seq)
{
    /* As if the packet before this one was seen, so this one is the first in order. */
    sess->base_seq = seq;
    sess->max_seq = (pj_uint16_t)(seq - 1);
    sess->bad_seq = SEQ_MOD + 1;
    sess->cycles = 0;
    sess->probation = MIN_SEQUENTIAL;
}

static void seq_restart(pjmedia_rtp_seq_session *sess, pj_uint16_t seq)
{
    sess->base_seq = seq;
    sess->max_seq = seq;
    sess->bad_seq = SEQ_MOD + 1;
    sess->cycles = 0;
    sess->probation = 0;
}

PJ_DEF(void) pjmedia_rtp_seq_update(pjmedia_rtp_seq_session *sess, pj_uint16_t seq,
                                    pjmedia_rtp_status *seq_status)
{
    pjmedia_rtp_status st;
    memset(&st, 0, sizeof(st));
    pj_uint16_t udelta = (pj_uint16_t)(seq - sess->max_seq);

    if (sess->probation) {
        st.status.flag.probation = 1;
        if (udelta == 1) {
            st.diff = 1;
            sess->max_seq = seq;
            if (--sess->probation == 0)
                st.status.flag.probation = 0;
        } else {
            /* Out of order while on probation: start counting again from this packet. */
            st.status.flag.bad = 1;
            if (udelta == 0)
                st.status.flag.dup = 1;
            else
                st.status.flag.outorder = 1;
            sess->probation = MIN_SEQUENTIAL - 1;
            sess->max_seq = seq;
        }
    } else if (udelta == 0) {
        st.status.flag.dup = 1;
    } else if (udelta < MAX_DROPOUT) {
        if (seq < sess->max_seq)
            sess->cycles += SEQ_MOD;
        sess->max_seq = seq;
        st.diff = udelta;
    } else if (udelta <= SEQ_MOD - MAX_MISORDER) {
        if (seq == sess->bad_seq) {
            /* Two packets in a row after the jump: the sender restarted its numbering. */
            seq_restart(sess, seq);
            st.status.flag.restart = 1;
            st.diff = 1;
        } else {
            sess->bad_seq = (seq + 1u) & (SEQ_MOD - 1);
            st.status.flag.bad = 1;
        }
    } else {
        st.status.flag.outorder = 1;
    }

    if (seq_status)
        *seq_status = st;
}

PJ_DEF(void) pjmedia_rtp_session_update(pjmedia_rtp_session *ses, const pjmedia_rtp_hdr *hdr,
                                        pjmedia_rtp_status *seq_st)
{
    pjmedia_rtp_session_update2(ses, hdr, seq_st, PJ_TRUE);
}

PJ_DEF(void) pjmedia_rtp_session_update2(pjmedia_rtp_session *ses, const pjmedia_rtp_hdr *hdr,
                                         pjmedia_rtp_status *p_seq_st, pj_bool_t check_pt)
{
    pjmedia_rtp_status st;
    memset(&st, 0, sizeof(st));

    if (!ses || !hdr) {
        st.status.flag.bad = 1;
        if (p_seq_st)
            *p_seq_st = st;
        return;
    }

    /* The first packet's source is the peer's whatever its value (0 too), also when the packet
     * fails the payload-type check below. */
    pj_uint32_t ssrc = rtp_swap32(hdr->ssrc);
    if (!ses->has_peer_ssrc) {
        ses->peer_ssrc = ssrc;
        ses->has_peer_ssrc = PJ_TRUE;
    } else if (ssrc != ses->peer_ssrc) {
        st.status.flag.badssrc = 1;
        ses->peer_ssrc = ssrc;
    }

    if (check_pt && hdr->pt != ses->out_pt) {
        st.status.flag.bad = 1;
        st.status.flag.badpt = 1;
    } else {
        pj_uint16_t seq = rtp_swap16(hdr->seq);
        if (ses->received == 0)
            pjmedia_rtp_seq_init(&ses->seq_ctrl, seq);
        pjmedia_rtp_status seq_st;
        pjmedia_rtp_seq_update(&ses->seq_ctrl, seq, &seq_st);
        /* Merged, so that a changed SSRC stays visible to the caller. */
        st.status.value |= seq_st.status.value;
        st.diff = seq_st.diff;
        if (!st.status.flag.bad)
            ++ses->received;
    }

    if (p_seq_st)
        *p_seq_st = st;
}
