/* Byte order helpers shared by the RTP and RTCP code: inline, so the per-packet path makes
 * no calls, and byte-wise for reads from packets that may sit at any address. */
#ifndef PJSUB_RTP_BYTEORDER_H
#define PJSUB_RTP_BYTEORDER_H

#include <pj/types.h>

static inline pj_uint16_t rtp_swap16(pj_uint16_t v)
{
#if PJ_IS_BIG_ENDIAN
    return v;
#else
    return __builtin_bswap16(v);
#endif
}

static inline pj_uint32_t rtp_swap32(pj_uint32_t v)
{
#if PJ_IS_BIG_ENDIAN
    return v;
#else
    return __builtin_bswap32(v);
#endif
}

static inline pj_uint16_t rtp_read16(const pj_uint8_t *p)
{
    return (pj_uint16_t)((p[0] << 8) | p[1]);
}

static inline pj_uint32_t rtp_read32(const pj_uint8_t *p)
{
    return ((pj_uint32_t)p[0] << 24) | ((pj_uint32_t)p[1] << 16) | ((pj_uint32_t)p[2] << 8) | p[3];
}

static inline void rtp_write16(pj_uint8_t *p, pj_uint16_t v)
{
    p[0] = (pj_uint8_t)(v >> 8);
    p[1] = (pj_uint8_t)v;
}

static inline void rtp_write32(pj_uint8_t *p, pj_uint32_t v)
{
    p[0] = (pj_uint8_t)(v >> 24);
    p[1] = (pj_uint8_t)(v >> 16);
    p[2] = (pj_uint8_t)(v >> 8);
    p[3] = (pj_uint8_t)v;
}

/* First 8 bytes of an RTCP packet: version 2, no padding, count, type, length, SSRC.
 * len is the packet's byte count, a multiple of 4. */
static inline void rtcp_write_common(void *pkt, unsigned pt, unsigned count, pj_size_t len, pj_uint32_t ssrc)
{
    pj_uint8_t *p = (pj_uint8_t *)pkt;
    p[0] = (pj_uint8_t)((2 << 6) | (count & 0x1F));
    p[1] = (pj_uint8_t)pt;
    rtp_write16(p + 2, (pj_uint16_t)(len / 4 - 1));
    rtp_write32(p + 4, ssrc);
}

#endif /* PJSUB_RTP_BYTEORDER_H */
