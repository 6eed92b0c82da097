#include "NyLogV2/internal/TextRuns.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace NyLogV2::detail {

namespace {

#ifdef __SSE2__
static_assert(sizeof(wchar_t) == 4, "wide units of 32 bits");

__m128i Load(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

void Store(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// True when a lane of v (32-bit lanes) is not zero.
bool AnyLane(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) != 0xFFFF;
}
#endif

}  // namespace

bool WidenAscii(wchar_t* out, const char* text, std::size_t count)
{
    std::size_t i = 0;
    unsigned high = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto block = [&](std::size_t at) {
        const __m128i bytes = Load(text + at);
        high |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
        const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
        Store(out + at, _mm_unpacklo_epi16(lo, zero));
        Store(out + at + 4, _mm_unpackhi_epi16(lo, zero));
        Store(out + at + 8, _mm_unpacklo_epi16(hi, zero));
        Store(out + at + 12, _mm_unpackhi_epi16(hi, zero));
    };
    for (; i + 16 <= count; i += 16) {
        block(i);
    }
    // The rest as the last sixteen, again over some already done.
    if (i < count && count >= 16) {
        block(count - 16);
        i = count;
    }
#endif
    for (; i < count; ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        out[i] = static_cast<wchar_t>(c);
        high |= c & 0x80u;
    }
    return high == 0;
}

bool NarrowAscii(char* out, const wchar_t* text, std::size_t count, bool noLf)
{
    std::size_t i = 0;
    std::uint32_t bits = 0;
    std::uint32_t lf = 0;
#ifdef __SSE2__
    const __m128i lfs = _mm_set1_epi32(0x0A);
    __m128i allBits = _mm_setzero_si128();
    __m128i allLf = _mm_setzero_si128();
    auto block = [&](std::size_t at) {
        const __m128i a = Load(text + at);
        const __m128i b = Load(text + at + 4);
        const __m128i c = Load(text + at + 8);
        const __m128i d = Load(text + at + 12);
        allBits = _mm_or_si128(allBits, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
        allLf = _mm_or_si128(allLf, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, lfs), _mm_cmpeq_epi32(b, lfs)),
                                                 _mm_or_si128(_mm_cmpeq_epi32(c, lfs), _mm_cmpeq_epi32(d, lfs))));
        // Exact for ASCII units; for any other the bytes are not used.
        Store(out + at, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    };
    for (; i + 16 <= count; i += 16) {
        block(i);
    }
    if (i < count && count >= 16) {
        block(count - 16);
        i = count;
    }
    if (AnyLane(_mm_andnot_si128(_mm_set1_epi32(0x7F), allBits))) {
        bits |= 0x80u;
    }
    if (AnyLane(allLf)) {
        lf = 1;
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        out[i] = static_cast<char>(c);
        bits |= c;
        lf |= c == 0x0Au ? 1u : 0u;
    }
    return bits < 0x80 && !(noLf && lf != 0);
}

bool CopyWithoutLineBreak(wchar_t* out, const wchar_t* text, std::size_t count)
{
    std::size_t i = 0;
    std::uint32_t found = 0;
#ifdef __SSE2__
    const __m128i crs = _mm_set1_epi32(0x0D);
    const __m128i lfs = _mm_set1_epi32(0x0A);
    __m128i breaks = _mm_setzero_si128();
    auto block = [&](std::size_t at) {
        const __m128i a = Load(text + at);
        const __m128i b = Load(text + at + 4);
        breaks = _mm_or_si128(breaks, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, crs), _mm_cmpeq_epi32(a, lfs)),
                                                   _mm_or_si128(_mm_cmpeq_epi32(b, crs), _mm_cmpeq_epi32(b, lfs))));
        Store(out + at, a);
        Store(out + at + 4, b);
    };
    for (; i + 8 <= count; i += 8) {
        block(i);
    }
    if (i < count && count >= 8) {
        block(count - 8);
        i = count;
    }
    if (AnyLane(breaks)) {
        found = 1;
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        out[i] = static_cast<wchar_t>(c);
        found |= (c == 0x0Du ? 1u : 0u) | (c == 0x0Au ? 1u : 0u);
    }
    return found == 0;
}

}  // namespace NyLogV2::detail
