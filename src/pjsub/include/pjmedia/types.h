/* Basic types of the media library. */
#ifndef __PJMEDIA_TYPES_H__
#define __PJMEDIA_TYPES_H__

#include <pjmedia/config.h>
#include <pj/sock.h>
#include <pj/types.h>

PJ_BEGIN_DECL

typedef enum pjmedia_type {
    PJMEDIA_TYPE_NONE = 0,
    PJMEDIA_TYPE_AUDIO = 1,
    PJMEDIA_TYPE_VIDEO = 2,
    PJMEDIA_TYPE_APPLICATION = 3,
    PJMEDIA_TYPE_UNKNOWN = 4
} pjmedia_type;

typedef enum pjmedia_tp_proto {
    PJMEDIA_TP_PROTO_NONE = 0,
    PJMEDIA_TP_PROTO_RTP_AVP,
    PJMEDIA_TP_PROTO_RTP_SAVP,
    PJMEDIA_TP_PROTO_UNKNOWN
} pjmedia_tp_proto;

typedef enum pjmedia_dir {
    PJMEDIA_DIR_NONE = 0,
    PJMEDIA_DIR_ENCODING = 1,
    PJMEDIA_DIR_CAPTURE = PJMEDIA_DIR_ENCODING,
    PJMEDIA_DIR_DECODING = 2,
    PJMEDIA_DIR_PLAYBACK = PJMEDIA_DIR_DECODING,
    PJMEDIA_DIR_RENDER = PJMEDIA_DIR_DECODING,
    PJMEDIA_DIR_ENCODING_DECODING = 3,
    PJMEDIA_DIR_CAPTURE_PLAYBACK = PJMEDIA_DIR_ENCODING_DECODING,
    PJMEDIA_DIR_CAPTURE_RENDER = PJMEDIA_DIR_ENCODING_DECODING
} pjmedia_dir;

/* Four-character code, first character in the lowest byte. */
#define PJMEDIA_FOURCC(C1, C2, C3, C4) \
    ((pj_uint32_t)(C4) << 24 | (pj_uint32_t)(C3) << 16 | (pj_uint32_t)(C2) << 8 | (pj_uint32_t)(C1))

typedef struct pjmedia_ratio {
    int num;
    int denum;
} pjmedia_ratio;

typedef struct pjmedia_rect_size {
    unsigned w;
    unsigned h;
} pjmedia_rect_size;

typedef struct pjmedia_coord {
    int x;
    int y;
} pjmedia_coord;

/* The media endpoint (pjmedia/endpoint.h). */
typedef struct pjmedia_endpt pjmedia_endpt;

/* Sockets and published addresses of a media transport. */
typedef struct pjmedia_sock_info {
    pj_sock_t   rtp_sock;
    pj_sockaddr rtp_addr_name;
    pj_sock_t   rtcp_sock;
    pj_sockaddr rtcp_addr_name;
} pjmedia_sock_info;

/* Human readable name of a media type ("audio", "video", "application", "none", "unknown"). */
PJ_DECL(const char*) pjmedia_type_name(pjmedia_type t);
/* Inverse of pjmedia_type_name (case-sensitive); PJMEDIA_TYPE_UNKNOWN otherwise. */
PJ_DECL(pjmedia_type) pjmedia_get_type(const pj_str_t *name);

PJ_END_DECL

#endif /* __PJMEDIA_TYPES_H__ */
