#include "internal/speex_frames.h"

#include <pjmedia/errno.h>
#include <pj/errno.h>

#include <speex/speex.h>
#include <speex/speex_bits.h>

namespace pjsub {

namespace {

// Narrowband frame header: the wideband flag (0) and a 4-bit submode; layers above start with
// the flag (1) and a 3-bit submode.
constexpr int kNbHeaderBits = 5;
constexpr int kLayerHeaderBits = 4;
constexpr int kTerminator = 15;
constexpr int kInbandRequest = 14;
constexpr int kUserInband = 13;
constexpr int kLastSubmode = 8;

// Bits of a submode of a mode, header included; negative when the mode has no such submode.
int SubmodeBits(const SpeexMode *mode, int submode)
{
    int bits = submode;
    if (speex_mode_query(mode, SPEEX_SUBMODE_BITS_PER_FRAME, &bits) != 0)
        return -1;
    return bits;
}

// Length of the payload of an in-band request, by its identifier.
int InbandRequestBits(unsigned id)
{
    if (id < 2)
        return 1;
    if (id < 8)
        return 4;
    if (id < 10)
        return 8;
    if (id < 12)
        return 16;
    if (id < 14)
        return 32;
    return 64;
}

bool Skip(SpeexBits *bits, int n)
{
    if (n < 0 || speex_bits_remaining(bits) < n)
        return false;
    speex_bits_advance(bits, n);
    return true;
}

enum class Next { kFrame, kEnd, kBad };

// Reads past one frame: its in-band signalling, the narrowband part, and the layers above.
Next SkipFrame(SpeexBits *bits, unsigned layers)
{
    const SpeexMode *wb = speex_lib_get_mode(SPEEX_MODEID_WB);
    for (;;) {
        // Fewer bits than a header: padding.
        if (speex_bits_remaining(bits) < kNbHeaderBits)
            return Next::kEnd;
        if (speex_bits_peek(bits)) {
            // A wideband layer where narrowband was expected: decoders skip it, and so do we.
            speex_bits_advance(bits, 1);
            int n = SubmodeBits(wb, (int)speex_bits_unpack_unsigned(bits, 3));
            if (!Skip(bits, n - kLayerHeaderBits))
                return Next::kBad;
            continue;
        }
        speex_bits_advance(bits, 1);
        int submode = (int)speex_bits_unpack_unsigned(bits, 4);
        if (submode == kTerminator)
            return Next::kEnd;
        if (submode == kInbandRequest) {
            if (speex_bits_remaining(bits) < 4 || !Skip(bits, InbandRequestBits(speex_bits_unpack_unsigned(bits, 4))))
                return Next::kBad;
            continue;
        }
        if (submode == kUserInband) {
            if (speex_bits_remaining(bits) < 4 || !Skip(bits, 5 + 8 * (int)speex_bits_unpack_unsigned(bits, 4)))
                return Next::kBad;
            continue;
        }
        if (submode > kLastSubmode)
            return Next::kBad;
        int n = SubmodeBits(speex_lib_get_mode(SPEEX_MODEID_NB), submode);
        if (!Skip(bits, n - kNbHeaderBits))
            return Next::kBad;
        break;
    }
    for (unsigned layer = 1; layer <= layers; ++layer) {
        if (speex_bits_remaining(bits) < kLayerHeaderBits || !speex_bits_peek(bits))
            break;
        speex_bits_advance(bits, 1);
        const SpeexMode *mode = speex_lib_get_mode(layer == 1 ? SPEEX_MODEID_WB : SPEEX_MODEID_UWB);
        int n = SubmodeBits(mode, (int)speex_bits_unpack_unsigned(bits, 3));
        if (!Skip(bits, n - kLayerHeaderBits))
            return Next::kBad;
    }
    return Next::kFrame;
}

int Position(const SpeexBits& bits)
{
    return bits.charPtr * 8 + bits.bitPtr;
}

} // namespace

pj_status_t SpeexSplitFrames(void *pkt, pj_size_t size, unsigned layers, const pj_timestamp *ts,
                             unsigned samplesPerFrame, unsigned *count, pjmedia_frame frames[])
{
    if (!count || (!frames && *count) || (!pkt && size) || size > 0x7FFFFFF)
        return PJ_EINVAL;
    SpeexBits bits;
    // Reads the caller's bytes in place.
    speex_bits_set_bit_buffer(&bits, pkt, (int)size);
    pj_uint8_t *base = static_cast<pj_uint8_t*>(pkt);
    pj_uint64_t timestamp = ts ? ts->u64 : 0;
    unsigned n = 0;
    Next next = Next::kFrame;
    while (n < *count) {
        int begin = Position(bits);
        next = SkipFrame(&bits, layers);
        if (next != Next::kFrame)
            break;
        int end = Position(bits);
        pjmedia_frame& f = frames[n++];
        f.type = PJMEDIA_FRAME_TYPE_AUDIO;
        f.buf = base + begin / 8;
        f.size = (pj_size_t)((end + 7) / 8 - begin / 8);
        f.bit_info = (pj_uint32_t)(begin % 8);
        f.timestamp.u64 = timestamp;
        timestamp += samplesPerFrame;
    }
    *count = n;
    return n == 0 && next == Next::kBad ? PJMEDIA_CODEC_EBADBITSTREAM : PJ_SUCCESS;
}

} // namespace pjsub
