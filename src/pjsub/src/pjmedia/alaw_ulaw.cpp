// G.711 conversion following the ITU-T rules: mu-law works on the 14-bit magnitude with a bias
// of 33, A-law on the 13-bit magnitude; negative inputs are taken in one's complement, so -1
// codes as negative zero. Decoding returns the middle of each decision interval (16-bit scale).
// The rules run at compile time to fill lookup tables (the code depends only on the top 14 bits
// of a sample for mu-law and the top 12 for A-law), so a frame costs a load per sample.
#include <pjmedia/alaw_ulaw.h>

#include <array>
#include <cstddef>

namespace {

constexpr int Clip16(int pcm)
{
    return pcm > 32767 ? 32767 : pcm < -32768 ? -32768 : pcm;
}

constexpr pj_uint8_t LinearToUlaw(int pcm_val)
{
    pcm_val = Clip16(pcm_val);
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

constexpr int UlawToLinear(unsigned u_val)
{
    unsigned inv = ~u_val & 0xFF;
    unsigned exponent = (inv >> 4) & 0x07;
    unsigned mantissa = inv & 0x0F;
    int step = 4 << (exponent + 1);
    int mag = (0x80 << exponent) + step * (int)mantissa + step / 2 - 4 * 33;
    return (u_val & 0x80) ? mag : -mag;
}

constexpr pj_uint8_t LinearToAlaw(int pcm_val)
{
    pcm_val = Clip16(pcm_val);
    bool negative = pcm_val < 0;
    unsigned mag = (unsigned)(negative ? ~pcm_val : pcm_val) >> 4;
    unsigned code = 0;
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

constexpr int AlawToLinear(unsigned a_val)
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

// Encoding tables indexed by the sample's top bits taken as unsigned (two's complement), so
// negative samples sit in the upper half.
constexpr unsigned kUlawShift = 2;
constexpr unsigned kAlawShift = 4;

template <unsigned Shift, pj_uint8_t (*Encode)(int)>
constexpr std::array<pj_uint8_t, (65536u >> Shift)> EncodeTable()
{
    std::array<pj_uint8_t, (65536u >> Shift)> table{};
    for (unsigned i = 0; i < table.size(); ++i)
        table[i] = Encode((pj_int16_t)(pj_uint16_t)(i << Shift));
    return table;
}

template <int (*Decode)(unsigned)>
constexpr std::array<pj_int16_t, 256> DecodeTable()
{
    std::array<pj_int16_t, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i)
        table[i] = (pj_int16_t)Decode(i);
    return table;
}

constexpr auto kLinearToUlaw = EncodeTable<kUlawShift, LinearToUlaw>();
constexpr auto kLinearToAlaw = EncodeTable<kAlawShift, LinearToAlaw>();
constexpr auto kUlawToLinear = DecodeTable<UlawToLinear>();
constexpr auto kAlawToLinear = DecodeTable<AlawToLinear>();

inline pj_uint8_t UlawOf(int pcm)
{
    return kLinearToUlaw[(pj_uint16_t)Clip16(pcm) >> kUlawShift];
}

inline pj_uint8_t AlawOf(int pcm)
{
    return kLinearToAlaw[(pj_uint16_t)Clip16(pcm) >> kAlawShift];
}

} // namespace

extern "C" {

pj_uint8_t pjmedia_linear2ulaw(int pcm_val)
{
    return UlawOf(pcm_val);
}

int pjmedia_ulaw2linear(unsigned u_val)
{
    return kUlawToLinear[u_val & 0xFF];
}

pj_uint8_t pjmedia_linear2alaw(int pcm_val)
{
    return AlawOf(pcm_val);
}

int pjmedia_alaw2linear(unsigned a_val)
{
    return kAlawToLinear[a_val & 0xFF];
}

pj_uint8_t pjmedia_alaw2ulaw(pj_uint8_t aval)
{
    return UlawOf(kAlawToLinear[aval]);
}

pj_uint8_t pjmedia_ulaw2alaw(pj_uint8_t uval)
{
    return AlawOf(kUlawToLinear[uval]);
}

void pjmedia_ulaw_encode(pj_uint8_t *dst, const pj_int16_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = kLinearToUlaw[(pj_uint16_t)src[i] >> kUlawShift];
}

void pjmedia_alaw_encode(pj_uint8_t *dst, const pj_int16_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = kLinearToAlaw[(pj_uint16_t)src[i] >> kAlawShift];
}

void pjmedia_ulaw_decode(pj_int16_t *dst, const pj_uint8_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = kUlawToLinear[src[i]];
}

void pjmedia_alaw_decode(pj_int16_t *dst, const pj_uint8_t *src, pj_size_t count)
{
    for (pj_size_t i = 0; i < count; ++i)
        dst[i] = kAlawToLinear[src[i]];
}

} // extern "C"
