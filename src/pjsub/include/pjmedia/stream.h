/* Audio stream: the description of a stream built from an SDP pair, and the stream itself. */
#ifndef __PJMEDIA_STREAM_H__
#define __PJMEDIA_STREAM_H__

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>
#include <pjmedia/jbuf.h>
#include <pjmedia/sdp.h>
#include <pjmedia/stream_common.h>
#include <pjmedia/stream_ext.h>
#include <pjmedia/transport.h>
#include <pjmedia/types.h>
#include <pj/sock.h>

PJ_BEGIN_DECL

/* ------------------------------------------------------------------------------------------------
 * Stream information
 * --------------------------------------------------------------------------------------------- */

/* Everything a stream needs to run, as negotiated from a local and a remote SDP. */
typedef struct pjmedia_stream_info {
    pjmedia_type        type;
    pjmedia_tp_proto    proto;
    pjmedia_dir         dir;          /* from the local SDP's direction */
    pj_sockaddr         rem_addr;     /* remote RTP address */
    pj_sockaddr         rem_rtcp;     /* remote RTCP address */
    pjmedia_codec_info  fmt;          /* codec; for a dynamic PT the codec manager's descriptor */
    pjmedia_codec_param *param;       /* codec defaults with the SDP's fmtp and ptime */
    unsigned            tx_pt;        /* payload type we send with (remote's number) */
    unsigned            rx_pt;        /* payload type we receive (local's number) */
    unsigned            tx_maxptime;  /* remote a=maxptime, 0 when absent */
    int                 tx_event_pt;  /* remote telephone-event PT, -1 when absent */
    int                 rx_event_pt;  /* local telephone-event PT, -1 when absent */
    pj_uint32_t         ssrc;
    pj_uint32_t         rtp_ts;
    pj_uint16_t         rtp_seq;
    pj_uint8_t          rtp_seq_ts_set; /* bit 0: rtp_seq is set, bit 1: rtp_ts is set */
    int                 jb_init;      /* jitter buffer settings in ms, -1 = default */
    int                 jb_min_pre;
    int                 jb_max_pre;
    int                 jb_max;
    pj_bool_t           rtcp_sdes_bye_disabled;
} pjmedia_stream_info;

/* Build the stream information of media line stream_idx from the local and remote SDP.
 * si is zero-filled first. Every string placed in si is copied into pool (or belongs to the
 * codec manager), so both sessions and their texts may be released afterwards.
 * Errors: PJ_EINVAL (arguments, stream_idx beyond either session's media),
 * PJMEDIA_SDP_EMISSINGCONN, PJMEDIA_EINVALIMEDIATYPE, PJMEDIA_SDPNEG_EINVANSTP, PJ_EAFNOTSUP,
 * PJMEDIA_EINVALIDIP, PJMEDIA_EINVALIDPT, PJMEDIA_EMISSINGRTPMAP and the codec manager's
 * lookup errors. A transport other than RTP/AVP or RTP/SAVP, or a local port 0, returns 0
 * with no codec (param NULL). */
PJ_DECL(pj_status_t) pjmedia_stream_info_from_sdp(pjmedia_stream_info *si, pj_pool_t *pool,
                                                  pjmedia_endpt *endpt,
                                                  const pjmedia_sdp_session *local,
                                                  const pjmedia_sdp_session *remote,
                                                  unsigned stream_idx);

/* ------------------------------------------------------------------------------------------------
 * Stream API
 * --------------------------------------------------------------------------------------------- */

/* Creates a stream on transport tp from info. endpt, info, info->param and p_stream are
 * required (PJ_EINVAL, nothing created). With info->fmt.force_mono set the stream runs in mono
 * and info->param->info.channel_cnt is set to 1 (the caller's parameter changes). pool NULL
 * gives the stream its own pool, released at destroy. The stream attaches to tp at once (RTP
 * arriving before start is dropped) and sends its first RTCP report unless
 * info->rtcp_sdes_bye_disabled. Any failure releases what was made and returns the error (a
 * codec nobody implements: PJMEDIA_CODEC_EUNSUP). The stream's port is 16-bit PCM at the
 * codec's clock and channels, one packet (frm_ptime x frm_per_pkt) per frame. */
PJ_DECL(pj_status_t) pjmedia_stream_create(pjmedia_endpt *endpt, pj_pool_t *pool, const pjmedia_stream_info *info,
                                           pjmedia_transport *tp, void *user_data, pjmedia_stream **p_stream);

/* Sends its closing RTCP (report, SDES, BYE) unless disabled, detaches from the transport (no
 * receive callback runs afterwards), closes the codec and frees the stream. The port must no
 * longer be in use. */
PJ_DECL(pj_status_t) pjmedia_stream_destroy(pjmedia_stream *stream);

/* Lets the directions of info->dir run: sending for ENCODING, playing for DECODING. */
PJ_DECL(pj_status_t) pjmedia_stream_start(pjmedia_stream *stream);

/* The port the conference exchanges PCM with: put_frame sends one packet, get_frame plays one. */
PJ_DECL(pj_status_t) pjmedia_stream_get_port(pjmedia_stream *stream, pjmedia_port **p_port);

PJ_DECL(pjmedia_transport*) pjmedia_stream_get_transport(pjmedia_stream *stream);

/* A copy of the stream's information (its param points into the stream). */
PJ_DECL(pj_status_t) pjmedia_stream_get_info(const pjmedia_stream *stream, pjmedia_stream_info *info);

/* State of the stream's jitter buffer (taken under its mutex). */
PJ_DECL(pj_status_t) pjmedia_stream_get_stat_jbuf(const pjmedia_stream *stream, pjmedia_jb_state *state);

/* Pause: a paused encoder sends nothing and its RTP clock stands; a paused decoder plays
 * nothing and puts nothing in the jitter buffer (RTCP statistics still run). */
PJ_DECL(pj_status_t) pjmedia_stream_pause(pjmedia_stream *stream, pjmedia_dir dir);
PJ_DECL(pj_status_t) pjmedia_stream_resume(pjmedia_stream *stream, pjmedia_dir dir);

/* Queues DTMF digits ("0"-"9", "*", "#", "A"-"D" in either case) to be sent as RFC 4733
 * events in place of audio, back to back. PJMEDIA_RTP_EREMNORFC2833 when the remote offered no
 * telephone-event; PJMEDIA_RTP_EINDTMF for any other character (nothing queued); PJ_ETOOMANY
 * when the queue (31 digits) would overflow. */
PJ_DECL(pj_status_t) pjmedia_stream_dial_dtmf(pjmedia_stream *stream, const pj_str_t *ascii_digits);

/* Digits received as telephone events: up to *size are taken out (oldest first), *size tells
 * how many. The 32 newest are kept while nobody reads them. */
PJ_DECL(pj_status_t) pjmedia_stream_get_dtmf(pjmedia_stream *stream, char *ascii_digits, unsigned *size);
PJ_DECL(pj_bool_t) pjmedia_stream_check_dtmf(pjmedia_stream *stream);

PJ_END_DECL

#endif /* __PJMEDIA_STREAM_H__ */
