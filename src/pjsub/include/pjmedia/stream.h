/* Audio stream: the description of a stream built from an SDP pair, and the stream itself. */
#ifndef __PJMEDIA_STREAM_H__
#define __PJMEDIA_STREAM_H__

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>
#include <pjmedia/sdp.h>
#include <pjmedia/stream_common.h>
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
 * Stream API (pjmedia_stream_create, _start, _get_port, _destroy, _dial_dtmf, the engine's
 * extension header pjmedia/stream_ext.h, ...) goes below this line.
 * --------------------------------------------------------------------------------------------- */

PJ_END_DECL

#endif /* __PJMEDIA_STREAM_H__ */
