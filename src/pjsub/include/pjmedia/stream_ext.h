/* The engine's entry points into the stream: a codec proxy that takes over the jitter-buffer
 * read, the decoding and the loss recovery of the receiving direction, and hooks that see each
 * RTCP packet received and sent. Included by pjmedia/stream.h.
 *
 * The hooks are plain globals, NULL at start and read without a lock: assign them before the
 * first stream is created. (The Opus registration hook, pjmedia_codec_opus_init_hook, is
 * declared in pjmedia-codec/audio_codecs.h.)
 */
#ifndef __PJMEDIA_STREAM_EXT_H__
#define __PJMEDIA_STREAM_EXT_H__

#include <pjmedia/codec.h>
#include <pjmedia/frame.h>
#include <pjmedia/jbuf.h>

PJ_BEGIN_DECL

typedef struct pjmedia_stream pjmedia_stream;

/* Read one frame from the jitter buffer (instead of pjmedia_jbuf_get_frame3). */
typedef struct CodecExtJbGet {
    pjmedia_codec *codec;       /* in: the stream's codec */
    pjmedia_jbuf  *jb;          /* in: the stream's jitter buffer */
    void          *buf;         /* in: the receiving channel's packet buffer, to be filled */
    pj_size_t      size;        /* out: payload bytes */
    char           frame_type;  /* out: a pjmedia_jb_frame_type */
    pj_uint32_t    bit_info;    /* out */
    pj_uint32_t    ts;          /* out: the frame's RTP timestamp */
    int            seq;         /* out: the frame's sequence number */
} CodecExtJbGet;

/* Decode one normal frame (instead of the codec's decode). */
typedef struct CodecExtDecode {
    pjmedia_codec *codec;
    pjmedia_frame *input;       /* buf = packet buffer, size and bit_info of the read */
    unsigned       output_size; /* bytes still free in the output */
    pjmedia_frame *output;      /* buf = first free byte; set type and size as a decode does */
    int            seq;         /* of the read */
    pj_uint32_t    ts;          /* of the read */
    pjmedia_jbuf  *jb;
} CodecExtDecode;

/* Make up one lost frame (instead of the codec's recover). */
typedef struct CodecExtRecover {
    pjmedia_codec *codec;
    unsigned       output_size;
    pjmedia_frame *output;
    pjmedia_jbuf  *jb;
} CodecExtRecover;

typedef struct PjmediaCodecExtendedOp {
    pj_status_t (*ext_decode)(CodecExtDecode *args);
    pj_status_t (*ext_recover)(CodecExtRecover *args);
    pj_status_t (*ext_jb_get)(CodecExtJbGet *args);   /* its status is ignored */
} PjmediaCodecExtendedOp;

/* The stream part of the RTCP hook records. */
typedef struct PjmediaStreamInfo {
    pj_uint32_t    enc_peer_ssrc;   /* peer SSRC of the sending channel's RTP session */
    pj_uint32_t    dec_peer_ssrc;   /* the remote party's SSRC once RTP has arrived */
    pjmedia_codec *codec;
} PjmediaStreamInfo;

typedef struct PjmediaRtcpRx {
    PjmediaStreamInfo info;
    const void       *pkt;          /* the received RTCP datagram */
    pj_ssize_t        size;         /* its length, never negative */
} PjmediaRtcpRx;

typedef struct PjmediaRtcpTx {
    PjmediaStreamInfo info;
    pj_bool_t         with_sdes;
    pj_bool_t         with_bye;
    pj_bool_t         with_xr;
    void             *buf;          /* the stream's RTCP output buffer holding the packet */
    unsigned          size;         /* packet length */
    unsigned          capacity;     /* buffer size */
    unsigned          new_size;     /* in: size; out: bytes to send (at most capacity) */
} PjmediaRtcpTx;

/* Asked with the stream's codec on every frame read and on every recovery; a table takes
 * over, NULL keeps the stream's own path. Runs with the stream's jitter-buffer mutex held,
 * on the thread that pulls frames from the stream's port. */
PJ_DECL_DATA(PjmediaCodecExtendedOp* (*pjmedia_stream_codec_proxy_hook)(pjmedia_codec *codec));

/* Sees each received RTCP packet before the stream processes it (endpoint worker thread). */
PJ_DECL_DATA(void (*pjmedia_stream_rtcp_rx_hook)(const PjmediaRtcpRx *rx));

/* Sees, and may rewrite or shorten, each RTCP packet before it is sent (any sending thread). */
PJ_DECL_DATA(void (*pjmedia_stream_rtcp_tx_hook)(PjmediaRtcpTx *tx));

/* The name of an RTCP packet type, for what the hooks trace: 200 "Sender report", 201 "Recv report",
 * 202 "Src desc", 203 "BYE", 204 "APP", 205 "Generic feedback", 207 "XR"; NULL for any other. */
PJ_DECL(const char *) pjsub_rtcp_type_name(unsigned pt);

/* Fills the peer SSRCs and the codec of the stream. Does nothing without stream or info. */
PJ_DECL(void) FillPjmediaStreamInfo(pjmedia_stream *stream, PjmediaStreamInfo *info);

PJ_END_DECL

#endif /* __PJMEDIA_STREAM_EXT_H__ */
