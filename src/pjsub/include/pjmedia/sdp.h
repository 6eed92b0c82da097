/* SDP session model (RFC 4566), its lenient line parser, its printer and the attribute helpers.
 *
 * A parsed session borrows the text it was parsed from: every pj_str_t of the result points
 * into the caller's buffer, which must outlive the session. The parser never writes into that
 * buffer. Objects come from the given pool and live until the pool is released. */
#ifndef __PJMEDIA_SDP_H__
#define __PJMEDIA_SDP_H__

#include <pjmedia/types.h>

PJ_BEGIN_DECL

/* Formats kept per media line; further ones are ignored. */
#define PJMEDIA_MAX_SDP_FMT     32
/* b= lines kept per level; further ones are ignored. */
#define PJMEDIA_MAX_SDP_BANDW   4
/* a= lines kept per level; further ones are ignored. */
#define PJMEDIA_MAX_SDP_ATTR    (PJMEDIA_MAX_SDP_FMT * 2 + 4)
/* m= lines kept per session; further ones (and their lines) are ignored. */
#define PJMEDIA_MAX_SDP_MEDIA   16

/* "a=<name>[:<value>]"; a missing or empty value is {NULL, 0}. */
typedef struct pjmedia_sdp_attr {
    pj_str_t name;
    pj_str_t value;
} pjmedia_sdp_attr;

/* "c=<net_type> <addr_type> <addr>"; a TTL or address count after '/' is not kept. */
typedef struct pjmedia_sdp_conn {
    pj_str_t net_type;
    pj_str_t addr_type;
    pj_str_t addr;
} pjmedia_sdp_conn;

/* "b=<modifier>:<value>", value in kbit/s for AS and CT. */
typedef struct pjmedia_sdp_bandw {
    pj_str_t    modifier;
    pj_uint32_t value;
} pjmedia_sdp_bandw;

/* One m= line with its own c=, b= and a= lines. port_count is 0 when the line has no "/count". */
typedef struct pjmedia_sdp_media {
    struct {
        pj_str_t    media;
        pj_uint16_t port;
        unsigned    port_count;
        pj_str_t    transport;
        unsigned    fmt_count;
        pj_str_t    fmt[PJMEDIA_MAX_SDP_FMT];
    } desc;

    pjmedia_sdp_conn  *conn;
    unsigned           bandw_count;
    pjmedia_sdp_bandw *bandw[PJMEDIA_MAX_SDP_BANDW];
    unsigned           attr_count;
    pjmedia_sdp_attr  *attr[PJMEDIA_MAX_SDP_ATTR];
} pjmedia_sdp_media;

/* A whole session description. No line is mandatory: absent lines leave their fields zero. */
typedef struct pjmedia_sdp_session {
    struct {
        pj_str_t    user;
        pj_uint32_t id;        /* decimal value modulo 2^32 */
        pj_uint32_t version;   /* decimal value modulo 2^32 */
        pj_str_t    net_type;
        pj_str_t    addr_type;
        pj_str_t    addr;
    } origin;

    pj_str_t           name;
    pjmedia_sdp_conn  *conn;
    unsigned           bandw_count;
    pjmedia_sdp_bandw *bandw[PJMEDIA_MAX_SDP_BANDW];

    struct {
        pj_uint32_t start;
        pj_uint32_t stop;
    } time;

    unsigned           attr_count;
    pjmedia_sdp_attr  *attr[PJMEDIA_MAX_SDP_ATTR];
    unsigned           media_count;
    pjmedia_sdp_media *media[PJMEDIA_MAX_SDP_MEDIA];
} pjmedia_sdp_session;

/* Value of "a=rtpmap:<pt> <enc_name>/<clock_rate>[/<param>]"; param is empty when absent. */
typedef struct pjmedia_sdp_rtpmap {
    pj_str_t pt;
    pj_str_t enc_name;
    unsigned clock_rate;
    pj_str_t param;
} pjmedia_sdp_rtpmap;

/* Value of "a=fmtp:<fmt> <fmt_param>". */
typedef struct pjmedia_sdp_fmtp {
    pj_str_t fmt;
    pj_str_t fmt_param;
} pjmedia_sdp_fmtp;

/* Value of "a=rtcp:<port>[ <net_type> <addr_type> <addr>]"; the strings are empty when absent. */
typedef struct pjmedia_sdp_rtcp_attr {
    unsigned port;
    pj_str_t net_type;
    pj_str_t addr_type;
    pj_str_t addr;
} pjmedia_sdp_rtcp_attr;

/* Parse len bytes at buf into a new session from pool. The bytes are only read (buf[len] is
 * never touched). On failure *p_sdp is NULL, the status names the line that failed and a
 * level-4 line "Error parsing SDP in line L col C: <error>" is logged.
 * The first session-level sendonly/recvonly/inactive attribute is moved into every media line
 * that has no direction attribute of its own; a further one stays in the session. */
PJ_DECL(pj_status_t) pjmedia_sdp_parse(pj_pool_t *pool, char *buf, pj_size_t len,
                                       pjmedia_sdp_session **p_sdp);

/* Print the session into buf, each line ended by CRLF. Returns the number of bytes written
 * (a NUL is added after them when room remains) or -1 when size is too small; never writes
 * at or past buf[size]. */
PJ_DECL(int) pjmedia_sdp_print(const pjmedia_sdp_session *sdp, char *buf, pj_size_t size);

/* First attribute called name (compared case-sensitively). With fmt, the attribute's value
 * must start with a decimal number equal to fmt's ("a=fmtp:101 0-15" for fmt "101"). */
PJ_DECL(pjmedia_sdp_attr*) pjmedia_sdp_media_find_attr(const pjmedia_sdp_media *m,
                                                       const pj_str_t *name, const pj_str_t *fmt);
PJ_DECL(pjmedia_sdp_attr*) pjmedia_sdp_media_find_attr2(const pjmedia_sdp_media *m,
                                                        const char *name, const pj_str_t *fmt);
PJ_DECL(pjmedia_sdp_attr*) pjmedia_sdp_attr_find2(unsigned count, pjmedia_sdp_attr *const attr_array[],
                                                  const char *name, const pj_str_t *fmt);

/* Split an rtpmap value; the result points into the attribute's value, which is not written.
 * PJ_EINVALIDOP when the attribute is not "rtpmap", PJMEDIA_SDP_EINATTR for an empty value,
 * PJMEDIA_SDP_EINRTPMAP for a malformed one. */
PJ_DECL(pj_status_t) pjmedia_sdp_attr_get_rtpmap(const pjmedia_sdp_attr *attr, pjmedia_sdp_rtpmap *rtpmap);
/* As pjmedia_sdp_attr_get_rtpmap, with the result allocated from pool. */
PJ_DECL(pj_status_t) pjmedia_sdp_attr_to_rtpmap(pj_pool_t *pool, const pjmedia_sdp_attr *attr,
                                                pjmedia_sdp_rtpmap **p_rtpmap);
/* Split an fmtp value. PJ_EINVALIDOP when the attribute is not "fmtp", PJMEDIA_SDP_EINFMTP when
 * the value has no format. */
PJ_DECL(pj_status_t) pjmedia_sdp_attr_get_fmtp(const pjmedia_sdp_attr *attr, pjmedia_sdp_fmtp *fmtp);
/* Split an rtcp value. PJ_EINVALIDOP when the attribute is not "rtcp", PJMEDIA_SDP_EINRTCP when
 * the port is missing or the address part is incomplete. */
PJ_DECL(pj_status_t) pjmedia_sdp_attr_get_rtcp(const pjmedia_sdp_attr *attr, pjmedia_sdp_rtcp_attr *rtcp);

/* 0 when the transports are equal ignoring case, or when each is "RTP/AVP" or "RTP/SAVP";
 * PJMEDIA_SDP_ETPORTNOTEQUAL otherwise. */
PJ_DECL(pj_status_t) pjmedia_sdp_transport_cmp(const pj_str_t *t1, const pj_str_t *t2);

PJ_END_DECL

#endif /* __PJMEDIA_SDP_H__ */
