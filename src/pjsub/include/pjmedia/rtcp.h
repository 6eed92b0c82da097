/* RTCP session (RFC 3550 section 6): receive statistics of one remote source, sender
 * statistics of our own, and the SR/RR, SDES and BYE packets built from them.
 *
 * A session is a plain struct owned by the caller; no call allocates. Calls are not
 * serialised: the owner (the stream) locks around them. Wire fields are in network order.
 */
#ifndef __PJMEDIA_RTCP_H__
#define __PJMEDIA_RTCP_H__

#include <pj/types.h>
#include <pjmedia/rtp.h>

PJ_BEGIN_DECL

#define PJMEDIA_RTCP_SR     200
#define PJMEDIA_RTCP_RR     201
#define PJMEDIA_RTCP_SDES   202
#define PJMEDIA_RTCP_BYE    203

/* Sender information of an SR. */
typedef struct pjmedia_rtcp_sr
{
    pj_uint32_t ntp_sec;        /* NTP time, whole seconds */
    pj_uint32_t ntp_frac;       /* NTP time, fraction in 1/2^32 s */
    pj_uint32_t rtp_ts;         /* RTP timestamp of the same instant */
    pj_uint32_t sender_pcount;  /* RTP packets sent */
    pj_uint32_t sender_bcount;  /* RTP payload octets sent */
} pjmedia_rtcp_sr;

/* One report block. */
typedef struct pjmedia_rtcp_rr
{
    pj_uint32_t ssrc;           /* source this block reports on */
    pj_uint32_t fract_lost:8;   /* loss since the previous report, in 1/256 */
    pj_uint32_t total_lost_2:8; /* cumulative loss, 24 bits signed, most significant byte */
    pj_uint32_t total_lost_1:8;
    pj_uint32_t total_lost_0:8;
    pj_uint32_t last_seq;       /* extended highest sequence number received */
    pj_uint32_t jitter;         /* interarrival jitter, timestamp units */
    pj_uint32_t lsr;            /* middle 32 bits of the last SR's NTP time */
    pj_uint32_t dlsr;           /* delay since that SR, 1/65536 s */
} pjmedia_rtcp_rr;

/* The first 8 bytes of every RTCP packet. */
typedef struct pjmedia_rtcp_common
{
#if PJ_IS_BIG_ENDIAN
    unsigned version:2;
    unsigned p:1;
    unsigned count:5;
    unsigned pt:8;
    unsigned length:16;         /* 32-bit words minus one, network order */
#else
    unsigned count:5;
    unsigned p:1;
    unsigned version:2;
    unsigned pt:8;
    unsigned length:16;
#endif
    pj_uint32_t ssrc;
} pjmedia_rtcp_common;

typedef struct pjmedia_rtcp_sr_pkt
{
    pjmedia_rtcp_common common;
    pjmedia_rtcp_sr     sr;
    pjmedia_rtcp_rr     rr;     /* always exactly one block */
} pjmedia_rtcp_sr_pkt;

typedef struct pjmedia_rtcp_rr_pkt
{
    pjmedia_rtcp_common common;
    pjmedia_rtcp_rr     rr;
} pjmedia_rtcp_rr_pkt;

typedef enum pjmedia_rtcp_sdes_type
{
    RTCP_SDES_NULL  = 0,
    RTCP_SDES_CNAME = 1,
    RTCP_SDES_NAME  = 2,
    RTCP_SDES_EMAIL = 3,
    RTCP_SDES_PHONE = 4,
    RTCP_SDES_LOC   = 5,
    RTCP_SDES_TOOL  = 6,
    RTCP_SDES_NOTE  = 7
} pjmedia_rtcp_sdes_type;

/* Source description items; empty ones are left out of the packet. */
typedef struct pjmedia_rtcp_sdes
{
    pj_str_t cname;
    pj_str_t name;
    pj_str_t email;
    pj_str_t phone;
    pj_str_t loc;
    pj_str_t tool;
    pj_str_t note;
} pjmedia_rtcp_sdes;

typedef struct pjmedia_rtcp_ntp_rec
{
    pj_uint32_t hi;             /* seconds since 1900 */
    pj_uint32_t lo;             /* fraction in 1/2^32 s */
} pjmedia_rtcp_ntp_rec;

/* Counters of one direction. For tx, loss and jitter are what the peer reported. */
typedef struct pjmedia_rtcp_stream_stat
{
    pj_time_val update;         /* wall time of the last update */
    unsigned    update_cnt;
    pj_uint32_t pkt;
    pj_uint32_t bytes;          /* payload octets */
    unsigned    discard;
    unsigned    loss;
    unsigned    reorder;
    unsigned    dup;
    unsigned    jitter_usec;    /* last interarrival jitter */
} pjmedia_rtcp_stream_stat;

typedef struct pjmedia_rtcp_stat
{
    pj_time_val              start;
    pjmedia_rtcp_stream_stat tx;
    pjmedia_rtcp_stream_stat rx;
    unsigned                 rtt_usec;          /* last round-trip time; 0 until measured */
    unsigned                 rtt_update_cnt;
    pj_uint32_t              rtp_tx_last_ts;    /* kept by the sender for its own reports */
    pj_uint16_t              rtp_tx_last_seq;
} pjmedia_rtcp_stat;

typedef struct pjmedia_rtcp_session
{
    char                   *name;           /* log sender; not copied */
    pjmedia_rtcp_sr_pkt     rtcp_sr_pkt;    /* last SR built */
    pjmedia_rtcp_rr_pkt     rtcp_rr_pkt;    /* last RR built */
    pjmedia_rtp_seq_session seq_ctrl;       /* sequence tracking of the remote source */
    unsigned                rtp_last_ts;
    unsigned                clock_rate;     /* RTP clock, Hz */
    unsigned                pkt_size;       /* samples per frame */
    pj_uint32_t             received;       /* packets received since the source (re)started */
    pj_uint32_t             exp_prior;      /* expected count at the previous report */
    pj_uint32_t             rx_prior;       /* received count at the previous report */
    pj_int32_t              transit;        /* relative transit time of the previous packet */
    pj_uint32_t             jitter;         /* jitter estimate, timestamp units x 16 */
    pj_time_val             tv_base;        /* wall time at init */
    pj_timestamp            ts_base;        /* monotonic time at init */
    pj_timestamp            ts_freq;
    pj_uint32_t             rtp_ts_base;    /* RTP timestamp at init */
    pj_uint32_t             rx_lsr;         /* middle NTP bits of the last SR received */
    pj_timestamp            rx_lsr_time;    /* monotonic time it arrived */
    pj_uint32_t             peer_ssrc;      /* SSRC of the remote source, 0 until RTP arrives */
    pjmedia_rtcp_stat       stat;
} pjmedia_rtcp_session;

typedef struct pjmedia_rtcp_session_setting
{
    char        *name;
    pj_uint32_t  ssrc;
    unsigned     clock_rate;
    unsigned     samples_per_frame;
    pj_uint32_t  rtp_ts_base;
} pjmedia_rtcp_session_setting;

PJ_DECL(void) pjmedia_rtcp_session_setting_default(pjmedia_rtcp_session_setting *settings);
PJ_DECL(void) pjmedia_rtcp_init(pjmedia_rtcp_session *session, char *name, unsigned clock_rate,
                                unsigned samples_per_frame, pj_uint32_t ssrc);
PJ_DECL(void) pjmedia_rtcp_init2(pjmedia_rtcp_session *session,
                                 const pjmedia_rtcp_session_setting *settings);
PJ_DECL(void) pjmedia_rtcp_fini(pjmedia_rtcp_session *session);

/* NTP time now, on the session's clock (wall time at init plus monotonic time since). */
PJ_DECL(pj_status_t) pjmedia_rtcp_get_ntp_time(const pjmedia_rtcp_session *session,
                                               pjmedia_rtcp_ntp_rec *ntp);

/* One RTP packet received: sequence number, RTP timestamp and payload length. A discarded
 * packet counts as received but is left out of the jitter estimate. */
PJ_DECL(void) pjmedia_rtcp_rx_rtp(pjmedia_rtcp_session *session, unsigned seq, unsigned ts,
                                  unsigned payload);
PJ_DECL(void) pjmedia_rtcp_rx_rtp2(pjmedia_rtcp_session *session, unsigned seq, unsigned ts,
                                   unsigned payload, pj_bool_t discarded);

/* One RTP packet sent with ptsize payload octets. */
PJ_DECL(void) pjmedia_rtcp_tx_rtp(pjmedia_rtcp_session *session, unsigned ptsize);

/* A received RTCP compound packet. Malformed parts end the parse; nothing is written back. */
PJ_DECL(void) pjmedia_rtcp_rx_rtcp(pjmedia_rtcp_session *session, const void *rtcp_pkt,
                                   pj_size_t size);

/* Builds the report for now: an SR once any RTP was sent, else an RR, with one report block
 * on the peer source. *rtcp_pkt points into the session and stays valid until the next call. */
PJ_DECL(void) pjmedia_rtcp_build_rtcp(pjmedia_rtcp_session *session, void **rtcp_pkt, int *len);

/* Writes an SDES packet (one chunk, our SSRC) into buf. *length: room in, bytes written out.
 * PJ_ETOOSMALL when buf is too short, PJ_EINVAL for an item longer than 255 bytes. */
PJ_DECL(pj_status_t) pjmedia_rtcp_build_rtcp_sdes(pjmedia_rtcp_session *session, void *buf,
                                                  pj_size_t *length, const pjmedia_rtcp_sdes *sdes);

/* Writes a BYE packet for our SSRC, with reason when not NULL or empty. Same codes as SDES. */
PJ_DECL(pj_status_t) pjmedia_rtcp_build_rtcp_bye(pjmedia_rtcp_session *session, void *buf,
                                                 pj_size_t *length, const pj_str_t *reason);

PJ_END_DECL

#endif /* __PJMEDIA_RTCP_H__ */
