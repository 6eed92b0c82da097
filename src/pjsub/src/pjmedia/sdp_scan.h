/* Character classes and bounded scanning shared by the SDP parser, its attribute helpers and the
 * stream-info code. Every scan stops at an explicit end pointer; nothing relies on a NUL. */
#ifndef PJSUB_SDP_SCAN_H
#define PJSUB_SDP_SCAN_H

#include <pj/errno.h>
#include <pj/pool.h>
#include <pj/types.h>

#include <string.h>

#define SDP_CLASS_TOKEN 1   /* RFC 4566 token: alphanumerics and -.!%*_+`~' */
#define SDP_CLASS_DIGIT 2
#define SDP_CLASS_BLANK 4   /* space, tab */
#define SDP_CLASS_EOL   8   /* CR, LF */

extern const unsigned char pjsub_sdp_char_class[256];

static inline unsigned sdp_class(char c)
{
    return pjsub_sdp_char_class[(unsigned char)c];
}

static inline int sdp_is_token(char c)
{
    return (sdp_class(c) & SDP_CLASS_TOKEN) != 0;
}

static inline int sdp_is_digit(char c)
{
    return (sdp_class(c) & SDP_CLASS_DIGIT) != 0;
}

static inline int sdp_is_blank(char c)
{
    return (sdp_class(c) & SDP_CLASS_BLANK) != 0;
}

/* End of the run of characters from p that are none of blank, CR, LF, or the extra stop. */
static inline const char *sdp_scan_word(const char *p, const char *end, char stop)
{
    while (p < end && !(sdp_class(*p) & (SDP_CLASS_BLANK | SDP_CLASS_EOL)) && *p != stop)
        ++p;
    return p;
}

/* First CR or LF in [p, end), or end. */
static inline const char *sdp_find_eol(const char *p, const char *end)
{
    const char *lf = (const char *)memchr(p, '\n', (pj_size_t)(end - p));
    const char *cr;
    if (!lf)
        lf = end;
    cr = (const char *)memchr(p, '\r', (pj_size_t)(lf - p));
    return cr ? cr : lf;
}

static inline const char *sdp_skip_blanks(const char *p, const char *end)
{
    while (p < end && sdp_is_blank(*p))
        ++p;
    return p;
}

/* Value of the leading decimal digits of [p, end) modulo 2^32 (as pjlib's strtoul stored in
 * 32 bits); *digits gets how many digits were read. */
static inline pj_uint32_t sdp_leading_u32(const char *p, const char *end, unsigned *digits)
{
    pj_uint32_t v = 0;
    unsigned n = 0;
    while (p < end && sdp_is_digit(*p)) {
        v = v * 10u + (pj_uint32_t)(*p - '0');
        ++p;
        ++n;
    }
    if (digits)
        *digits = n;
    return v;
}

/* Decimal value of [p, end) when it is only digits and at most max; -1 otherwise. */
static inline pj_int64_t sdp_strict_uint(const char *p, const char *end, pj_uint32_t max)
{
    pj_uint64_t v = 0;
    if (p >= end)
        return -1;
    for (; p < end; ++p) {
        if (!sdp_is_digit(*p))
            return -1;
        v = v * 10u + (pj_uint64_t)(*p - '0');
        if (v > max)
            return -1;
    }
    return (pj_int64_t)v;
}

static inline char sdp_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

/* ASCII case-insensitive equality of two counted strings (NULL/negative count as empty). */
static inline int sdp_ieq(const char *a, pj_ssize_t alen, const char *b, pj_ssize_t blen)
{
    pj_ssize_t i;
    if (alen < 0 || !a)
        alen = 0;
    if (blen < 0 || !b)
        blen = 0;
    if (alen != blen)
        return 0;
    for (i = 0; i < alen; ++i) {
        if (sdp_lower(a[i]) != sdp_lower(b[i]))
            return 0;
    }
    return 1;
}

/* Exact equality of a counted string and a C string. */
static inline int sdp_eq_cstr(const pj_str_t *s, const char *c)
{
    pj_ssize_t i, len = s->ptr && s->slen > 0 ? s->slen : 0;
    for (i = 0; i < len; ++i) {
        if (c[i] == '\0' || c[i] != s->ptr[i])
            return 0;
    }
    return c[len] == '\0';
}

static inline pj_str_t sdp_str(const char *begin, const char *end)
{
    pj_str_t s;
    s.ptr = (char *)begin;
    s.slen = end - begin;
    return s;
}

/* NUL-terminated pool copy of [b, e); an empty range gives {NULL, 0}. Codecs may read values
 * copied out of the SDP with C string functions. */
static inline pj_status_t sdp_pool_copy(pj_pool_t *pool, const char *b, const char *e, pj_str_t *dst)
{
    char *p;
    if (e <= b) {
        dst->ptr = NULL;
        dst->slen = 0;
        return PJ_SUCCESS;
    }
    p = (char *)pj_pool_alloc(pool, (pj_size_t)(e - b) + 1);
    if (!p)
        return PJ_ENOMEM;
    memcpy(p, b, (pj_size_t)(e - b));
    p[e - b] = '\0';
    dst->ptr = p;
    dst->slen = e - b;
    return PJ_SUCCESS;
}

#endif /* PJSUB_SDP_SCAN_H */
