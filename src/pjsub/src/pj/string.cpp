/*
 * Implements counted-string (pj_str_t) helpers: copies into pool memory or into caller buffers,
 * comparison, search, trimming, numeric parsing and formatting. Every routine reads length through
 * Len, so a negative slen acts as an empty string. Each comparison goes through Compare or
 * CompareN over CompareBytes, and each search goes through Find. The C-string variants wrap their
 * argument with FromC and reuse the counted versions.
 */
#include <pj/string.h>
#include <pj/assert.h>
#include <pj/ctype.h>
#include <pj/pool.h>
#include <pj/rand.h>

namespace {

pj_size_t Len(const pj_str_t *s)
{
    return s->slen > 0 ? (pj_size_t)s->slen : 0;
}

int CompareBytes(const char *a, const char *b, pj_size_t n, bool icase)
{
    for (pj_size_t i = 0; i < n; ++i) {
        // Bytes are compared as unsigned, so characters at 0x80 and above sort after ASCII.
        int ca = (unsigned char)a[i];
        int cb = (unsigned char)b[i];
        if (icase) {
            ca = pj_tolower((unsigned char)ca);
            cb = pj_tolower((unsigned char)cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

// Lexicographic compare; an empty string sorts first.
int Compare(const pj_str_t *s1, const pj_str_t *s2, bool icase)
{
    pj_size_t l1 = Len(s1), l2 = Len(s2);
    if (l1 == 0)
        return l2 == 0 ? 0 : -1;
    if (l2 == 0)
        return 1;
    int res = CompareBytes(s1->ptr, s2->ptr, l1 < l2 ? l1 : l2, icase);
    if (res != 0)
        return res;
    return l1 < l2 ? -1 : (l1 == l2 ? 0 : 1);
}

// Compares at most len characters.
int CompareN(const pj_str_t *s1, const pj_str_t *s2, pj_size_t len, bool icase)
{
    pj_size_t l1 = Len(s1), l2 = Len(s2);
    // A zero len compares equal whatever the contents.
    if (l1 == 0 || len == 0)
        return (l2 == 0 || len == 0) ? 0 : -1;
    if (l2 == 0)
        return 1;
    pj_size_t m = l1 < l2 ? l1 : l2;
    // When both strings end before len, the shorter one sorts first, as in Compare.
    if (m < len) {
        int res = CompareBytes(s1->ptr, s2->ptr, m, icase);
        if (res != 0)
            return res;
        return l1 < l2 ? -1 : (l1 == l2 ? 0 : 1);
    }
    return CompareBytes(s1->ptr, s2->ptr, len, icase);
}

pj_str_t FromC(const char *s)
{
    pj_str_t r;
    r.ptr = const_cast<char*>(s);
    r.slen = s ? (pj_ssize_t)strlen(s) : 0;
    return r;
}

char *Find(const pj_str_t *str, const pj_str_t *sub, bool icase)
{
    pj_size_t n = Len(str), m = Len(sub);
    // An empty pattern matches at the start of a non-empty string; an empty string matches
    // nothing.
    if (m == 0)
        return n ? str->ptr : nullptr;
    if (m > n)
        return nullptr;
    // Each start position is tried in turn, so the search costs up to n times m byte compares.
    for (pj_size_t i = 0; i + m <= n; ++i) {
        if (CompareBytes(str->ptr + i, sub->ptr, m, icase) == 0)
            return str->ptr + i;
    }
    return nullptr;
}

} // namespace

extern "C" {

pj_str_t *pj_strdup(pj_pool_t *pool, pj_str_t *dst, const pj_str_t *src)
{
    pj_size_t n = Len(src);
    // An empty source gives a null ptr and no allocation; a failed allocation leaves slen at 0.
    dst->ptr = n ? static_cast<char*>(pj_pool_alloc(pool, n)) : nullptr;
    if (n && dst->ptr)
        memcpy(dst->ptr, src->ptr, n);
    dst->slen = dst->ptr ? (pj_ssize_t)n : 0;
    return dst;
}

pj_str_t *pj_strdup_with_null(pj_pool_t *pool, pj_str_t *dst, const pj_str_t *src)
{
    pj_size_t n = Len(src);
    // One extra byte is always allocated for the NUL, so even an empty source gives a valid ""
    // pointer.
    dst->ptr = static_cast<char*>(pj_pool_alloc(pool, n + 1));
    if (!dst->ptr) {
        dst->slen = 0;
        return dst;
    }
    if (n)
        memcpy(dst->ptr, src->ptr, n);
    dst->ptr[n] = '\0';
    dst->slen = (pj_ssize_t)n;
    return dst;
}

pj_str_t *pj_strdup2(pj_pool_t *pool, pj_str_t *dst, const char *src)
{
    pj_str_t s = FromC(src);
    return pj_strdup(pool, dst, &s);
}

pj_str_t *pj_strdup2_with_null(pj_pool_t *pool, pj_str_t *dst, const char *src)
{
    pj_str_t s = FromC(src);
    return pj_strdup_with_null(pool, dst, &s);
}

pj_str_t pj_strdup3(pj_pool_t *pool, const char *src)
{
    pj_str_t r;
    pj_strdup2(pool, &r, src);
    return r;
}

pj_str_t *pj_strcpy(pj_str_t *dst, const pj_str_t *src)
{
    pj_size_t n = Len(src);
    // memmove allows dst and src to overlap; dst->ptr must already have room for n bytes.
    if (n)
        memmove(dst->ptr, src->ptr, n);
    dst->slen = (pj_ssize_t)n;
    return dst;
}

pj_str_t *pj_strcpy2(pj_str_t *dst, const char *src)
{
    pj_str_t s = FromC(src);
    return pj_strcpy(dst, &s);
}

pj_str_t *pj_strncpy(pj_str_t *dst, const pj_str_t *src, pj_ssize_t max)
{
    pj_size_t n = Len(src);
    if (max < 0)
        max = 0;
    if (n > (pj_size_t)max)
        n = (pj_size_t)max;
    if (n)
        memmove(dst->ptr, src->ptr, n);
    dst->slen = (pj_ssize_t)n;
    return dst;
}

pj_str_t *pj_strncpy_with_null(pj_str_t *dst, const pj_str_t *src, pj_ssize_t max)
{
    // max counts the NUL, so max 5 with source "hello world" gives "hell", and max 0 writes
    // nothing at all.
    if (max <= 0) {
        dst->slen = 0;
        return dst;
    }
    pj_size_t n = Len(src);
    if (n > (pj_size_t)max - 1)
        n = (pj_size_t)max - 1;
    if (n)
        memmove(dst->ptr, src->ptr, n);
    dst->ptr[n] = '\0';
    dst->slen = (pj_ssize_t)n;
    return dst;
}

void pj_strcat(pj_str_t *dst, const pj_str_t *src)
{
    pj_size_t n = Len(src);
    if (n) {
        // The bytes are appended after the current length of dst, which must have room for both
        // parts.
        memmove(dst->ptr + Len(dst), src->ptr, n);
        dst->slen = (pj_ssize_t)(Len(dst) + n);
    }
}

void pj_strcat2(pj_str_t *dst, const char *src)
{
    pj_str_t s = FromC(src);
    pj_strcat(dst, &s);
}

int pj_strcmp(const pj_str_t *str1, const pj_str_t *str2)
{
    return Compare(str1, str2, false);
}

int pj_strcmp2(const pj_str_t *str1, const char *str2)
{
    pj_str_t s = FromC(str2);
    return Compare(str1, &s, false);
}

int pj_strncmp(const pj_str_t *str1, const pj_str_t *str2, pj_size_t len)
{
    return CompareN(str1, str2, len, false);
}

int pj_strncmp2(const pj_str_t *str1, const char *str2, pj_size_t len)
{
    pj_str_t s = FromC(str2);
    return CompareN(str1, &s, len, false);
}

int pj_stricmp(const pj_str_t *str1, const pj_str_t *str2)
{
    return Compare(str1, str2, true);
}

int pj_stricmp2(const pj_str_t *str1, const char *str2)
{
    pj_str_t s = FromC(str2);
    return Compare(str1, &s, true);
}

int pj_strnicmp(const pj_str_t *str1, const pj_str_t *str2, pj_size_t len)
{
    return CompareN(str1, str2, len, true);
}

int pj_strnicmp2(const pj_str_t *str1, const char *str2, pj_size_t len)
{
    pj_str_t s = FromC(str2);
    return CompareN(str1, &s, len, true);
}

int pj_stricmp_alnum(const pj_str_t *str1, const pj_str_t *str2)
{
    // Uses the same case-insensitive compare as pj_stricmp.
    return Compare(str1, str2, true);
}

char *pj_strchr(const pj_str_t *str, int chr)
{
    pj_size_t n = Len(str);
    return n ? static_cast<char*>(memchr(str->ptr, chr, n)) : nullptr;
}

char *pj_strstr(const pj_str_t *str, const pj_str_t *substr)
{
    return Find(str, substr, false);
}

char *pj_stristr(const pj_str_t *str, const pj_str_t *substr)
{
    return Find(str, substr, true);
}

pj_str_t *pj_strltrim(pj_str_t *str)
{
    pj_size_t n = Len(str), i = 0;
    // Trimming from the left moves ptr forward, so the caller's view starts at the first non-space
    // character.
    while (i < n && pj_isspace((unsigned char)str->ptr[i]))
        ++i;
    str->ptr += i;
    str->slen = (pj_ssize_t)(n - i);
    return str;
}

pj_str_t *pj_strrtrim(pj_str_t *str)
{
    pj_size_t n = Len(str);
    while (n > 0 && pj_isspace((unsigned char)str->ptr[n - 1]))
        --n;
    str->slen = (pj_ssize_t)n;
    return str;
}

pj_str_t *pj_strtrim(pj_str_t *str)
{
    pj_strltrim(str);
    return pj_strrtrim(str);
}

unsigned long pj_strtoul(const pj_str_t *str)
{
    unsigned long value = 0;
    pj_size_t n = Len(str);
    // Parsing stops at the first non-digit, and a sign is not accepted, so "12ab" gives 12 and ""
    // gives 0.
    for (pj_size_t i = 0; i < n && pj_isdigit((unsigned char)str->ptr[i]); ++i)
        value = value * 10 + (unsigned long)(str->ptr[i] - '0');
    return value;
}

unsigned long pj_strtoul2(const pj_str_t *str, pj_str_t *endptr, unsigned base)
{
    unsigned long value = 0;
    pj_size_t n = Len(str), i = 0;
    // Only bases up to 10 and base 16 parse digits; any other base consumes nothing and returns 0
    // with endptr covering the whole string. For example, base 8 on "789" gives 7 with endptr
    // "89".
    if (base <= 10) {
        for (; i < n && pj_isdigit((unsigned char)str->ptr[i]) && (unsigned)(str->ptr[i] - '0') < base; ++i)
            value = value * base + (unsigned long)(str->ptr[i] - '0');
    } else if (base == 16) {
        for (; i < n && pj_isxdigit((unsigned char)str->ptr[i]); ++i)
            value = value * 16 + pj_hex_digit_to_val((unsigned char)str->ptr[i]);
    }
    if (endptr) {
        endptr->ptr = str->ptr + i;
        endptr->slen = (pj_ssize_t)(n - i);
    }
    return value;
}

long pj_strtol(const pj_str_t *str)
{
    pj_size_t n = Len(str);
    // Only a single leading sign is handled, and the rest is parsed as unsigned digits.
    if (n > 0 && (str->ptr[0] == '-' || str->ptr[0] == '+')) {
        pj_str_t rest;
        rest.ptr = str->ptr + 1;
        rest.slen = (pj_ssize_t)(n - 1);
        unsigned long v = pj_strtoul(&rest);
        return str->ptr[0] == '-' ? -(long)v : (long)v;
    }
    return (long)pj_strtoul(str);
}

int pj_utoa(unsigned long val, char *buf)
{
    return pj_utoa_pad(val, buf, 0, 0);
}

int pj_utoa_pad(unsigned long val, char *buf, int min_dig, int pad)
{
    char digits[32];
    int n = 0;
    // Digits are produced lowest first and then written out in reverse.
    do {
        digits[n++] = (char)('0' + val % 10);
        val /= 10;
    } while (val);
    int len = 0;
    // Padding fills up to min_dig characters, so 42 with min_dig 5 and pad '0' gives "00042" and
    // returns 5; buf must hold the result plus its NUL.
    for (int i = n; i < min_dig; ++i)
        buf[len++] = (char)pad;
    while (n > 0)
        buf[len++] = digits[--n];
    buf[len] = '\0';
    return len;
}

char *pj_create_random_string(char *str, pj_size_t length)
{
    for (pj_size_t i = 0; i < length; ++i)
        str[i] = pj_val_to_hex_digit_((unsigned)pj_rand());
    return str;
}

} // extern "C"
