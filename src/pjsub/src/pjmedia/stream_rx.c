/* RTP receive path (endpoint worker thread): header checks, the jitter buffer fed with the
 * codec's frames, and the receive statistics of RTCP. */
#include "stream_internal.h"

#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include <errno.h>

static void log_status_once(pjmedia_stream *stream, pj_status_t *last, pj_status_t status, const char *what)
{
    if (*last == status)
        return;
    *last = status;
    PJ_PERROR(4, (stream->name, status, "%s %d", what, status));
}

/* Splits the payload into codec frames and files them by frame number (timestamp / span). */
static pj_bool_t put_payload(pjmedia_stream *stream, const void *payload, unsigned payload_len, pj_uint32_t ts,
                             const pjmedia_rtp_status *st)
{
    pjmedia_frame frames[STREAM_MAX_RX_FRAMES];
    unsigned count = STREAM_MAX_RX_FRAMES;
    pj_timestamp ts64;
    ts64.u64 = ts;

    pj_status_t status = pjmedia_codec_parse(stream->codec, (void *)payload, payload_len, &ts64, &count, frames);
    if (status != PJ_SUCCESS) {
        PJ_PERROR(4, (stream->name, status, "Codec parse() error"));
        return PJ_TRUE;
    }

    pj_bool_t any_discarded = PJ_FALSE;
    unsigned span = stream->rx_ts_span;
    if (stream->g722_clock) {
        /* The codec counts 16 kHz samples; the packet's timestamps may run at half that. */
        span = pjsub_stream_g722_rx_span(stream, st, ts, count);
        for (unsigned i = 0; i < count && i < STREAM_MAX_RX_FRAMES; ++i)
            frames[i].timestamp.u64 = (pj_uint64_t)ts + (pj_uint64_t)span * i;
    }
    if (span == 0)
        span = 1;
    for (unsigned i = 0; i < count && i < STREAM_MAX_RX_FRAMES; ++i) {
        pj_bool_t discarded = PJ_FALSE;
        int frame_seq = (int)(frames[i].timestamp.u64 / span);
        pjmedia_jbuf_put_frame3(stream->jb, frames[i].buf, frames[i].size, frames[i].bit_info, frame_seq,
                                (pj_uint32_t)frames[i].timestamp.u64, &discarded);
        if (discarded)
            any_discarded = PJ_TRUE;
    }
    return any_discarded;
}

/* RTCP receive statistics; after the 10th packet one extra report goes out. */
static void update_rtcp_rx(pjmedia_stream *stream, pj_uint16_t seq, pj_uint32_t ts, unsigned payload_len,
                           pj_bool_t discarded)
{
    pj_mutex_lock(stream->rtcp_mutex);
    /* Reports are about the source that sends now (the RTP session adopts a new SSRC). */
    if (stream->dec.rtp.has_peer_ssrc)
        stream->rtcp.peer_ssrc = stream->dec.rtp.peer_ssrc;
    pjmedia_rtcp_rx_rtp2(&stream->rtcp, seq, ts, payload_len, discarded);
    pj_bool_t send_initial = stream->rtcp.received >= 10 && !stream->initial_rr;
    if (send_initial)
        stream->initial_rr = PJ_TRUE;
    pj_mutex_unlock(stream->rtcp_mutex);

    if (send_initial)
        pjsub_stream_send_rtcp(stream, !stream->si.rtcp_sdes_bye_disabled, PJ_FALSE);
}

PJ_DEF(void) pjsub_stream_on_rx_rtp(void *user_data, void *pkt, pj_ssize_t size)
{
    pjmedia_stream *stream = (pjmedia_stream *)user_data;
    stream_channel *channel = &stream->dec;

    if (size < 0) {
        pj_status_t status = (pj_status_t)-size;
        if (status == PJ_STATUS_FROM_OS(EAGAIN) || status == PJ_STATUS_FROM_OS(EWOULDBLOCK))
            return;
        log_status_once(stream, &stream->rtp_rx_last_err, status, "Unable to receive RTP packet, recv() returned");
        return;
    }
    /* Shorter than a header: a keep-alive. */
    if (size < (pj_ssize_t)sizeof(pjmedia_rtp_hdr))
        return;

    const pjmedia_rtp_hdr *hdr;
    const void *payload;
    unsigned payload_len;
    pj_status_t status = pjmedia_rtp_decode_rtp(&channel->rtp, pkt, (int)size, &hdr, &payload, &payload_len);
    if (status != PJ_SUCCESS) {
        log_status_once(stream, &stream->rtp_decode_last_err, status, "RTP decode error");
        return;
    }
    stream->rtp_decode_last_err = PJ_SUCCESS;

    pj_uint16_t seq = pj_ntohs(hdr->seq);
    pj_uint32_t ts = pj_ntohl(hdr->ts);
    pj_bool_t discarded = PJ_FALSE;

    if (!pjsub_stream_is_paused(channel)) {
        pj_bool_t is_event = stream->rx_event_pt >= 0 && hdr->pt == (unsigned)stream->rx_event_pt;
        pj_uint32_t prev_ssrc = channel->rtp.peer_ssrc;
        pjmedia_rtp_status st;
        pjmedia_rtp_session_update2(&channel->rtp, hdr, &st, !is_event);

        if (st.status.flag.badpt)
            PJ_LOG(4, (stream->name, "Bad RTP pt %d (expecting %d)", hdr->pt, channel->pt));
        if (st.status.flag.badssrc)
            PJ_LOG(4, (stream->name, "Changed RTP peer SSRC %u (previously %u)", channel->rtp.peer_ssrc, prev_ssrc));

        if (st.status.flag.bad || payload_len == 0) {
            discarded = PJ_TRUE;
        } else if (is_event) {
            /* Telephone events never reach the audio decoder; late or repeated ones are old news. */
            if (!st.status.flag.dup && !st.status.flag.outorder)
                pjsub_stream_rx_dtmf(stream, payload, payload_len);
        } else {
            pj_mutex_lock(stream->jb_mutex);
            if (st.status.flag.restart) {
                pjmedia_jbuf_reset(stream->jb);
                PJ_LOG(4, (stream->name, "Jitter buffer reset"));
            } else {
                discarded = put_payload(stream, payload, payload_len, ts, &st);
            }
            pj_mutex_unlock(stream->jb_mutex);

            if (stream->si.dir == PJMEDIA_DIR_DECODING)
                pjsub_stream_check_tx_rtcp(stream, ts);
        }
    }

    update_rtcp_rx(stream, seq, ts, payload_len, discarded);
}
