/* The stream object shared by the stream's sources (creation, sending, playing, receiving,
 * RTCP). Not part of the API.
 *
 * Threads: put_frame (device thread) owns the encoder channel; the transport's callbacks
 * (endpoint worker) own the decoder channel's RTP session; the jitter buffer and the codec's
 * decoder are shared between get_frame and reception under jb_mutex; the RTCP session and its
 * output buffer are shared by everyone under rtcp_mutex.
 */
#ifndef PJSUB_STREAM_INTERNAL_H
#define PJSUB_STREAM_INTERNAL_H

#include <pjmedia/stream.h>
#include <pjmedia/jbuf.h>
#include <pjmedia/port.h>
#include <pjmedia/rtcp.h>
#include <pjmedia/rtp.h>
#include <pj/os.h>

PJ_BEGIN_DECL

#define STREAM_NAME_LEN       (PJ_MAX_OBJ_NAME)
#define STREAM_CNAME_LEN      24
#define STREAM_MAX_RX_FRAMES  16        /* codec frames taken from one RTP packet */

#define STREAM_DTMF_QUEUE     32        /* digits waiting to be sent, digits received */

/* A digit being sent as RFC 4733 events. */
typedef struct stream_dtmf_digit {
    int         event;          /* 0..15 */
    pj_uint32_t duration;       /* RTP timestamp units sent so far; 0 before the first packet */
    unsigned    ebit_cnt;       /* end packets sent */
} stream_dtmf_digit;

/* One direction: its RTP session, packet buffer and pause flag. */
typedef struct stream_channel {
    pjmedia_rtp_session rtp;
    void               *buf;            /* RTP header + payload */
    unsigned            buf_size;
    unsigned            pt;
    int                 paused;         /* read and written with __atomic builtins */
} stream_channel;

struct pjmedia_stream {
    pjmedia_endpt      *endpt;
    pj_pool_t          *pool;           /* everything below lives here */
    pj_pool_t          *own_pool;       /* released at destroy; NULL when the caller's */
    char                name[STREAM_NAME_LEN];

    pjmedia_stream_info si;             /* copy; si.param points at codec_param */
    pjmedia_codec_param codec_param;
    pjmedia_port        port;
    pjmedia_transport  *transport;
    pj_bool_t           attached;
    void               *user_data;

    pjmedia_codec      *codec;
    pj_bool_t           codec_inited;   /* init done: close and dealloc at destroy */

    pj_bool_t           has_enc;
    pj_bool_t           has_dec;
    stream_channel      enc;
    stream_channel      dec;

    /* Encoding. */
    unsigned            enc_samples_per_pkt;    /* all channels, what one put_frame carries */
    pj_int16_t         *zero_pcm;               /* one packet of silence */
    pj_bool_t           is_streaming;           /* a packet went out since the last silence */
    pj_bool_t           vad_enabled;            /* the codec parameter asked for VAD */
    pj_bool_t           vad_suspended;
    pj_uint32_t         vad_suspend_samples;    /* per channel, until VAD is restored */
    pj_uint32_t         tx_samples;             /* per channel, while VAD is suspended */

    /* Decoding. */
    pj_mutex_t         *jb_mutex;
    pjmedia_jbuf       *jb;
    unsigned            jb_frame_size;
    unsigned            dec_samples_per_frame;  /* one codec frame, all channels */
    unsigned            rx_ts_span;             /* RTP timestamp units per codec frame */
    unsigned            plc_cnt;                /* consecutive concealed frames */
    unsigned            max_plc_cnt;
    char                jb_last_frm;            /* for logging changes of frame type */
    unsigned            jb_last_frm_cnt;
    pj_status_t         rtp_rx_last_err;        /* receive and decode errors logged once each */
    pj_status_t         rtp_decode_last_err;

    /* RTCP. */
    pj_mutex_t         *rtcp_mutex;
    pjmedia_rtcp_session rtcp;
    void               *out_rtcp_pkt;
    unsigned            out_rtcp_pkt_size;
    pj_uint32_t         rtcp_interval;          /* RTP timestamp units between reports */
    pj_uint32_t         rtcp_last_tx;
    pj_bool_t           rtcp_timer_started;
    pj_bool_t           initial_rr;             /* the report after the 10th packet went out */
    char                cname_buf[STREAM_CNAME_LEN];
    pj_str_t            cname;

    int                 tx_event_pt;
    int                 rx_event_pt;

    /* DTMF, under jb_mutex. */
    stream_dtmf_digit   tx_dtmf[STREAM_DTMF_QUEUE];
    unsigned            tx_dtmf_count;          /* stored with __atomic builtins: read without the lock too */
    char                rx_dtmf[STREAM_DTMF_QUEUE];
    unsigned            rx_dtmf_count;
    int                 last_dtmf;              /* event of the last packet received, -1 none */
    pj_uint32_t         last_dtmf_dur;

    /* G.722 runs on an 8 kHz RTP clock: timestamps advance by half the samples. The peer's
     * timestamp span per frame is learned from the first packets (under jb_mutex). */
    pj_bool_t           g722_clock;
    unsigned            g722_rx_check_cnt;      /* packets still to learn from; 0 = done */
    pj_uint32_t         g722_rx_last_ts;
    unsigned            g722_rx_last_cnt;       /* frames in that packet */
};

/* Port callbacks. */
pj_status_t pjsub_stream_put_frame(pjmedia_port *port, pjmedia_frame *frame);
pj_status_t pjsub_stream_get_frame(pjmedia_port *port, pjmedia_frame *frame);

/* Transport callbacks. */
void pjsub_stream_on_rx_rtp(void *user_data, void *pkt, pj_ssize_t size);
void pjsub_stream_on_rx_rtcp(void *user_data, void *pkt, pj_ssize_t size);

/* Builds a compound packet (report, then SDES and BYE as asked), lets the send hook see it and
 * sends it. Logs and returns the send error. */
pj_status_t pjsub_stream_send_rtcp(pjmedia_stream *stream, pj_bool_t with_sdes, pj_bool_t with_bye);

/* Periodic report check with the current RTP timestamp of the driving direction. */
void pjsub_stream_check_tx_rtcp(pjmedia_stream *stream, pj_uint32_t timestamp);

/* RTP timestamp units of `samples` samples per channel (half of them for G.722). */
PJ_INLINE(unsigned) pjsub_stream_rtp_ts_len(const pjmedia_stream *stream, unsigned samples)
{
    return stream->g722_clock ? samples / 2 : samples;
}

/* Encode path: when digits are queued, sends this packet slot's event packet instead of audio
 * and returns PJ_TRUE. */
pj_bool_t pjsub_stream_tx_dtmf(pjmedia_stream *stream, unsigned rtp_ts_len);
/* Destruction: a digit half sent gets one closing packet with the end bit. */
void pjsub_stream_finish_dtmf(pjmedia_stream *stream);
/* Receive path: one telephone-event payload. */
void pjsub_stream_rx_dtmf(pjmedia_stream *stream, const void *payload, unsigned payload_len);

/* Receive path, G.722: learns the peer's timestamp span per frame from in-sequence packets and
 * returns the span to use for this packet (jb_mutex held). */
unsigned pjsub_stream_g722_rx_span(pjmedia_stream *stream, const pjmedia_rtp_status *st, pj_uint32_t ts,
                                   unsigned frame_cnt);

PJ_INLINE(pj_bool_t) pjsub_stream_is_paused(const stream_channel *channel)
{
    return __atomic_load_n(&channel->paused, __ATOMIC_ACQUIRE) != 0;
}

PJ_INLINE(void) pjsub_stream_set_paused(stream_channel *channel, pj_bool_t paused)
{
    __atomic_store_n(&channel->paused, paused ? 1 : 0, __ATOMIC_RELEASE);
}

PJ_END_DECL

#endif /* PJSUB_STREAM_INTERNAL_H */
