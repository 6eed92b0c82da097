/* Length-counted strings (pj_str_t) and thin wrappers over the C string functions. */
#ifndef __PJ_STRING_H__
#define __PJ_STRING_H__

#include <pj/types.h>
#include <string.h>
#include <stdio.h>
#include <strings.h>

PJ_BEGIN_DECL

/* C library names used across the subset. */
#define pj_ansi_strlen    strlen
#define pj_ansi_strcmp    strcmp
#define pj_ansi_strncmp   strncmp
#define pj_ansi_strcpy    strcpy
#define pj_ansi_strncpy   strncpy
#define pj_ansi_strcat    strcat
#define pj_ansi_strstr    strstr
#define pj_ansi_strchr    strchr
#define pj_ansi_stricmp   strcasecmp
#define pj_ansi_strnicmp  strncasecmp
#define pj_ansi_sprintf   sprintf
#define pj_ansi_snprintf  snprintf
#define pj_ansi_vsprintf  vsprintf
#define pj_ansi_vsnprintf vsnprintf

PJ_INLINE(pj_str_t) pj_str(char *str)
{
    pj_str_t s;
    s.ptr = str;
    s.slen = str ? (pj_ssize_t)strlen(str) : 0;
    return s;
}

PJ_INLINE(const pj_str_t*) pj_cstr(pj_str_t *dst, const char *src)
{
    dst->ptr = (char*)src;
    dst->slen = src ? (pj_ssize_t)strlen(src) : 0;
    return dst;
}

PJ_INLINE(pj_str_t*) pj_strset(pj_str_t *str, char *ptr, pj_size_t length)
{
    str->ptr = ptr;
    str->slen = (pj_ssize_t)length;
    return str;
}

PJ_INLINE(pj_str_t*) pj_strset2(pj_str_t *str, char *src)
{
    str->ptr = src;
    str->slen = src ? (pj_ssize_t)strlen(src) : 0;
    return str;
}

PJ_INLINE(pj_str_t*) pj_strset3(pj_str_t *str, char *begin, char *end)
{
    str->ptr = begin;
    str->slen = (pj_ssize_t)(end - begin);
    return str;
}

PJ_INLINE(pj_str_t*) pj_strassign(pj_str_t *dst, pj_str_t *src)
{
    *dst = *src;
    return dst;
}

PJ_INLINE(pj_size_t) pj_strlen(const pj_str_t *str) { return (pj_size_t)str->slen; }
PJ_INLINE(const char*) pj_strbuf(const pj_str_t *str) { return str->ptr; }
PJ_INLINE(void) pj_strempty(pj_str_t *str) { str->slen = 0; }

/* Copies into pool memory; the *_with_null variants also append a NUL (not counted). */
PJ_DECL(pj_str_t*) pj_strdup(pj_pool_t *pool, pj_str_t *dst, const pj_str_t *src);
PJ_DECL(pj_str_t*) pj_strdup_with_null(pj_pool_t *pool, pj_str_t *dst, const pj_str_t *src);
PJ_DECL(pj_str_t*) pj_strdup2(pj_pool_t *pool, pj_str_t *dst, const char *src);
PJ_DECL(pj_str_t*) pj_strdup2_with_null(pj_pool_t *pool, pj_str_t *dst, const char *src);
PJ_DECL(pj_str_t) pj_strdup3(pj_pool_t *pool, const char *src);

/* Copies into dst->ptr, which must have room. */
PJ_DECL(pj_str_t*) pj_strcpy(pj_str_t *dst, const pj_str_t *src);
PJ_DECL(pj_str_t*) pj_strcpy2(pj_str_t *dst, const char *src);
PJ_DECL(pj_str_t*) pj_strncpy(pj_str_t *dst, const pj_str_t *src, pj_ssize_t max);
/* At most max-1 bytes plus a NUL. */
PJ_DECL(pj_str_t*) pj_strncpy_with_null(pj_str_t *dst, const pj_str_t *src, pj_ssize_t max);
PJ_DECL(void) pj_strcat(pj_str_t *dst, const pj_str_t *src);
PJ_DECL(void) pj_strcat2(pj_str_t *dst, const char *src);

/* <0, 0, >0; an empty string sorts first. */
PJ_DECL(int) pj_strcmp(const pj_str_t *str1, const pj_str_t *str2);
PJ_DECL(int) pj_strcmp2(const pj_str_t *str1, const char *str2);
PJ_DECL(int) pj_strncmp(const pj_str_t *str1, const pj_str_t *str2, pj_size_t len);
PJ_DECL(int) pj_strncmp2(const pj_str_t *str1, const char *str2, pj_size_t len);
/* ASCII case-insensitive; strings of different length are unequal. */
PJ_DECL(int) pj_stricmp(const pj_str_t *str1, const pj_str_t *str2);
PJ_DECL(int) pj_stricmp2(const pj_str_t *str1, const char *str2);
PJ_DECL(int) pj_strnicmp(const pj_str_t *str1, const pj_str_t *str2, pj_size_t len);
PJ_DECL(int) pj_strnicmp2(const pj_str_t *str1, const char *str2, pj_size_t len);
/* Alphanumeric-only case-insensitive compare (pjlib's fast variant; same result here). */
PJ_DECL(int) pj_stricmp_alnum(const pj_str_t *str1, const pj_str_t *str2);

/* Pointer to the first chr in str, or NULL. */
PJ_DECL(char*) pj_strchr(const pj_str_t *str, int chr);
PJ_DECL(char*) pj_strstr(const pj_str_t *str, const pj_str_t *substr);
PJ_DECL(char*) pj_stristr(const pj_str_t *str, const pj_str_t *substr);

PJ_DECL(pj_str_t*) pj_strltrim(pj_str_t *str);
PJ_DECL(pj_str_t*) pj_strrtrim(pj_str_t *str);
PJ_DECL(pj_str_t*) pj_strtrim(pj_str_t *str);

/* Decimal digits from the start up to the first non-digit; 0 if none. */
PJ_DECL(unsigned long) pj_strtoul(const pj_str_t *str);
/* Like strtoul over the counted string: endptr receives the unparsed rest. */
PJ_DECL(unsigned long) pj_strtoul2(const pj_str_t *str, pj_str_t *endptr, unsigned base);
/* Optional sign, then decimal digits. */
PJ_DECL(long) pj_strtol(const pj_str_t *str);
/* Decimal text of val plus NUL; returns the digit count. */
PJ_DECL(int) pj_utoa(unsigned long val, char *buf);
PJ_DECL(int) pj_utoa_pad(unsigned long val, char *buf, int min_dig, int pad);
/* length random lower-case hex digits into str (no NUL). */
PJ_DECL(char*) pj_create_random_string(char *str, pj_size_t length);

PJ_INLINE(void*) pj_memcpy(void *dst, const void *src, pj_size_t size) { return memcpy(dst, src, size); }
PJ_INLINE(void*) pj_memmove(void *dst, const void *src, pj_size_t size) { return memmove(dst, src, size); }
PJ_INLINE(void*) pj_memset(void *dst, int c, pj_size_t size) { return memset(dst, c, size); }
PJ_INLINE(void) pj_bzero(void *dst, pj_size_t size) { memset(dst, 0, size); }
PJ_INLINE(int) pj_memcmp(const void *a, const void *b, pj_size_t size) { return memcmp(a, b, size); }
PJ_INLINE(void*) pj_memchr(const void *buf, int c, pj_size_t size) { return (void*)memchr(buf, c, size); }

PJ_END_DECL

#endif /* __PJ_STRING_H__ */
