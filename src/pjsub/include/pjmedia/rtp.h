/* RTP session (RFC 3550): builds outgoing headers and checks incoming ones.
 *
 * A session is a plain struct owned by the caller; no call allocates or locks. Header fields
 * that travel on the wire (seq, ts, ssrc, extension fields) are kept in network byte order.
 */
#ifndef __PJMEDIA_RTP_H__
#define __PJMEDIA_RTP_H__

#include <pj/types.h>

PJ_BEGIN_DECL

/* The fixed 12-byte RTP header as it lies in a packet. */
typedef struct pjmedia_rtp_hdr
{
#if PJ_IS_BIG_ENDIAN
    pj_uint16_t v:2;    /* version, always 2 */
    pj_uint16_t p:1;    /* padding present */
    pj_uint16_t x:1;    /* extension header present */
    pj_uint16_t cc:4;   /* number of CSRC identifiers */
    pj_uint16_t m:1;    /* marker */
    pj_uint16_t pt:7;   /* payload type */
#else
    pj_uint16_t cc:4;
    pj_uint16_t x:1;
    pj_uint16_t p:1;
    pj_uint16_t v:2;
    pj_uint16_t pt:7;
    pj_uint16_t m:1;
#endif
    pj_uint16_t seq;    /* sequence number, network order */
    pj_uint32_t ts;     /* timestamp, network order */
    pj_uint32_t ssrc;   /* synchronisation source, network order */
} pjmedia_rtp_hdr;

/* Head of a header extension; length counts 32-bit words after this head (network order). */
typedef struct pjmedia_rtp_ext_hdr
{
    pj_uint16_t profile_data;
    pj_uint16_t length;
} pjmedia_rtp_ext_hdr;

/* Payload of an RFC 4733 telephone event. */
typedef struct pjmedia_rtp_dtmf_event
{
    pj_uint8_t  event;
    pj_uint8_t  e_vol;      /* end bit (0x80), reserved bit, volume in -dBm0 (6 bits) */
    pj_uint16_t duration;   /* network order */
} pjmedia_rtp_dtmf_event;

/* Sequence number tracking of one source (RFC 3550 appendix A.1). */
typedef struct pjmedia_rtp_seq_session
{
    pj_uint16_t max_seq;    /* highest sequence number seen */
    pj_uint32_t cycles;     /* wraps of the 16-bit number, times 65536 */
    pj_uint32_t base_seq;   /* first sequence number of this run */
    pj_uint32_t bad_seq;    /* a jump to here followed by seq+1 counts as a restart */
    pj_uint32_t probation;  /* in-order packets still needed before the source is trusted */
} pjmedia_rtp_seq_session;

typedef struct pjmedia_rtp_session
{
    pjmedia_rtp_hdr         out_hdr;    /* header of the last packet encoded */
    pjmedia_rtp_seq_session seq_ctrl;   /* incoming sequence tracking */
    pj_uint16_t             out_pt;     /* default payload type, also the one expected in */
    pj_uint32_t             out_extseq; /* outgoing sequence number, 32 bits */
    pj_uint32_t             peer_ssrc;  /* SSRC of the remote source */
    pj_uint32_t             received;   /* good packets received */
    pj_bool_t               has_peer_ssrc; /* peer_ssrc is set: a packet was seen */
} pjmedia_rtp_session;

/* Which of the optional settings are given (bits of pjmedia_rtp_session_setting.flags). */
#define PJMEDIA_RTP_SESSION_SETTING_PT      1
#define PJMEDIA_RTP_SESSION_SETTING_SSRC    2
#define PJMEDIA_RTP_SESSION_SETTING_SEQ     4
#define PJMEDIA_RTP_SESSION_SETTING_TS      8

typedef struct pjmedia_rtp_session_setting
{
    pj_uint8_t  flags;          /* bit 0 default_pt, bit 1 sender_ssrc, bit 2 seq, bit 3 ts */
    int         default_pt;
    pj_uint32_t sender_ssrc;    /* 0 or 0xFFFFFFFF: a random one */
    pj_uint16_t seq;            /* sequence number before the first packet */
    pj_uint32_t ts;             /* timestamp before the first packet */
} pjmedia_rtp_session_setting;

/* Outcome of the receive check. A set bad flag means: do not use the packet. */
typedef struct pjmedia_rtp_status
{
    union {
        struct flag {
            unsigned bad:1;         /* drop the packet */
            unsigned badpt:1;       /* payload type is not the expected one */
            unsigned badssrc:1;     /* the source changed its SSRC (the new one is adopted) */
            unsigned dup:1;         /* same sequence number as the last one */
            unsigned outorder:1;    /* older than the newest seen */
            unsigned probation:1;   /* source not yet trusted */
            unsigned restart:1;     /* the source restarted its numbering */
        } flag;
        pj_uint16_t value;          /* all flags at once; 0 means a clean in-order packet */
    } status;
    pj_uint16_t diff;               /* advance of the sequence number (1 in order) */
} pjmedia_rtp_status;

/* SSRC 0 or 0xFFFFFFFF picks a random one; the first sequence number is random (15 bits)
 * and the timestamp starts at 0. PJ_EINVAL without a session. */
PJ_DECL(pj_status_t) pjmedia_rtp_session_init(pjmedia_rtp_session *ses, int default_pt,
                                              pj_uint32_t sender_ssrc);
PJ_DECL(pj_status_t) pjmedia_rtp_session_init2(pjmedia_rtp_session *ses,
                                               pjmedia_rtp_session_setting settings);

/* Advances the timestamp by ts_len; when payload_len is not 0 also the sequence number, and
 * the header (pt -1 = default) is returned through rtphdr/hdrlen. With payload_len 0 the
 * call only ticks the clock and leaves rtphdr and hdrlen as they were. */
PJ_DECL(pj_status_t) pjmedia_rtp_encode_rtp(pjmedia_rtp_session *ses, int pt, int m, int payload_len,
                                            int ts_len, const void **rtphdr, int *hdrlen);

/* Splits a packet into header and payload: CSRCs and an extension are skipped, padding is
 * removed when its count fits the payload (else the payload is kept whole). PJMEDIA_RTP_EINVER
 * for a version other than 2, PJMEDIA_RTP_EINLEN when the packet is shorter than its header.
 * The outputs point into pkt. ses is not used and may be NULL. */
PJ_DECL(pj_status_t) pjmedia_rtp_decode_rtp(pjmedia_rtp_session *ses, const void *pkt, int pkt_len,
                                            const pjmedia_rtp_hdr **hdr, const void **payload,
                                            unsigned *payloadlen);

/* Receive check of a decoded header: SSRC, payload type (when check_pt) and sequence.
 * seq_st may be NULL. */
PJ_DECL(void) pjmedia_rtp_session_update(pjmedia_rtp_session *ses, const pjmedia_rtp_hdr *hdr,
                                         pjmedia_rtp_status *seq_st);
PJ_DECL(void) pjmedia_rtp_session_update2(pjmedia_rtp_session *ses, const pjmedia_rtp_hdr *hdr,
                                          pjmedia_rtp_status *seq_st, pj_bool_t check_pt);

/* Sequence tracking on its own, as the RTCP session uses it. init starts the probation of a
 * new source; update classifies one sequence number. */
PJ_DECL(void) pjmedia_rtp_seq_init(pjmedia_rtp_seq_session *seq_ctrl, pj_uint16_t seq);
PJ_DECL(void) pjmedia_rtp_seq_update(pjmedia_rtp_seq_session *seq_ctrl, pj_uint16_t seq,
                                     pjmedia_rtp_status *seq_status);

PJ_END_DECL

#endif /* __PJMEDIA_RTP_H__ */
