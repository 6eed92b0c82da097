/* ASCII character classes (independent of the C locale). */
#ifndef __PJ_CTYPE_H__
#define __PJ_CTYPE_H__

#include <pj/types.h>

/* Under C++ this opens an extern "C" block, so these inline helpers keep C linkage; in C it
   expands to nothing. */
PJ_BEGIN_DECL

PJ_INLINE(int) pj_isascii(unsigned char c) { return c < 128; }
PJ_INLINE(int) pj_isdigit(unsigned char c) { return c >= '0' && c <= '9'; }
PJ_INLINE(int) pj_islower(unsigned char c) { return c >= 'a' && c <= 'z'; }
PJ_INLINE(int) pj_isupper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
PJ_INLINE(int) pj_isalpha(unsigned char c) { return pj_islower(c) || pj_isupper(c); }
PJ_INLINE(int) pj_isalnum(unsigned char c) { return pj_isalpha(c) || pj_isdigit(c); }
/* Besides ' ', this accepts the five codes from '\t' to '\r': tab, newline, vertical tab, form
   feed and carriage return. */
PJ_INLINE(int) pj_isspace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
PJ_INLINE(int) pj_isblank(unsigned char c) { return c == ' ' || c == '\t'; }
PJ_INLINE(int) pj_isxdigit(unsigned char c)
{
    return pj_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
/* Only codes 33 to 126 that are neither letters nor digits count, so space and DEL (127) are
   excluded. */
PJ_INLINE(int) pj_ispunct(unsigned char c) { return c > 32 && c < 127 && !pj_isalnum(c); }
PJ_INLINE(int) pj_tolower(unsigned char c) { return pj_isupper(c) ? c + ('a' - 'A') : c; }
PJ_INLINE(int) pj_toupper(unsigned char c) { return pj_islower(c) ? c - ('a' - 'A') : c; }

/* Lower-case hexadecimal digit of the low 4 bits. */
PJ_INLINE(char) pj_val_to_hex_digit_(unsigned value) { return "0123456789abcdef"[value & 0x0F]; }

/* Two hex digits of value into p[0], p[1]. */
PJ_INLINE(void) pj_val_to_hex_digit(unsigned value, char *p)
{
    /* The high nibble goes first and no NUL is written, so 0xA7 gives 'a' then '7'; bits above the
       low byte are dropped by the shift and the mask. */
    p[0] = pj_val_to_hex_digit_(value >> 4);
    p[1] = pj_val_to_hex_digit_(value);
}

/* There is no validation: a non-hex character still maps to some value from 0 to 15 because every
   branch masks with 0x0F. For example 'b' (98) gives 98 - 97 + 10 = 11. */
PJ_INLINE(unsigned) pj_hex_digit_to_val(unsigned char c)
{
    if (c <= '9') return (c - '0') & 0x0F;
    if (c <= 'F') return (c - 'A' + 10) & 0x0F;
    return (c - 'a' + 10) & 0x0F;
}

PJ_END_DECL

#endif /* __PJ_CTYPE_H__ */
