// G.711 conversion following the ITU-T rules: mu-law works on the 14-bit magnitude with a bias
// of 33, A-law on the 13-bit magnitude; negative inputs are taken in one's complement, so -1
// codes as negative zero. Decoding returns the middle of each decision interval (16-bit scale).
#include <pjmedia/alaw_ulaw.h>

extern "C" {

pj_uint8_t pjmedia_linear2ulaw(int pcm_val)
{
    if (pcm_val > 32767)
        pcm_val = 32767;
    else if (pcm_val < -32768)
        pcm_val = -32768;
    bool negative = pcm_val < 0;
    unsigned mag = (unsigned)(negative ? ~pcm_val : pcm_val) >> 2;
    mag += 33;
    if (mag > 0x1FFF)
        mag = 0x1FFF;
    unsigned seg = 1;
    for (unsigned i = mag >> 6; i; i >>= 1)
        ++seg;
    unsigned code = ((8 - seg) << 4) | (0x0F - ((mag >> seg) & 0x0F));
    return (pj_uint8_t)(negative ? code : code | 0x80);
}

int pjmedia_ulaw2linear(unsigned u_val)
{
    unsigned inv = ~u_val & 0xFF;
    unsigned exponent = (inv >> 4) & 0x07;
    unsigned mantissa = inv & 0x0F;
    int step = 4 << (exponent + 1);
    int mag = (0x80 << exponent) + step * (int)mantissa + step / 2 - 4 * 33;
    return (u_val & 0x80) ? mag : -mag;
}

pj_uint8_t pjmedia_linear2alaw(int pcm_val)
{
    if (pcm_val > 32767)
        pcm_val = 32767;
    else if (pcm_val < -32768)
        pcm_val = -32768;
    bool negative = pcm_val < 0;
    unsigned mag = (unsigned)(negative ? ~pcm_val : pcm_val) >> 4;
    unsigned code;
    if (mag > 15) {
        unsigned exponent = 1;
        while (mag > 16 + 15) {
            mag >>= 1;
            ++exponent;
        }
        code = (mag - 16) + (exponent << 4);
    } else {
        code = mag;
    }
    if (!negative)
        code |= 0x80;
    return (pj_uint8_t)(code ^ 0x55);
}

int pjmedia_alaw2linear(unsigned a_val)
{
    unsigned code = (a_val ^ 0x55) & 0xFF;
    unsigned exponent = (code >> 4) & 0x07;
    int mantissa = (int)(code & 0x0F);
    if (exponent > 0)
        mantissa += 16;
    mantissa = (mantissa << 4) + 8;
    if (exponent > 1)
        mantissa <<= exponent - 1;
    return (code & 0x80) ? mantissa : -mantissa;
}

pj_uint8_t pjmedia_alaw2ulaw(pj_uint8_t aval)
{
    return pjmedia_linear2ulaw(pjmedia_alaw2linear(aval));
}

pj_uint8_t pjmedia_ulaw2alaw(pj_uint8_t uval)
{
    return pjmedia_linear2alaw(pjmedia_ulaw2linear(uval));
}

void pjmedia_ulaw_encode(pj_uint8_t *dst, const pj_int16_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = pjmedia_linear2ulaw(src[i]);
}

void pjmedia_alaw_encode(pj_uint8_t *dst, const pj_int16_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = pjmedia_linear2alaw(src[i]);
}

void pjmedia_ulaw_decode(pj_int16_t *dst, const pj_uint8_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = (pj_int16_t)pjmedia_ulaw2linear(src[i]);
}

void pjmedia_alaw_decode(pj_int16_t *dst, const pj_uint8_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = (pj_int16_t)pjmedia_alaw2linear(src[i]);
}

} // extern "C"
