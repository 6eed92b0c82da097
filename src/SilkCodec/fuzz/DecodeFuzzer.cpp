// Arbitrary bytes as a sequence of payloads with arbitrary lost flags and output rates: every
// call returns one frame of samples and a known result, never reads outside the payload (each
// lies at the start of a heap block whose rest is poisoned, as a heap copy of its exact size
// would be), and the payload contents never disturb a decoder in use.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "SilkCodec/SilkCodec.h"

namespace {

const int32_t kRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 7999, 48001};
const size_t kMaxPayload = 0x7FF;
// The decoder's longest memory is the redundancy offset, dropped after more than ten packets
// without it; 32 calls cover that thrice, and a longer input only repeats states already seen.
const int kMaxCalls = 32;

std::vector<uint8_t> MakeState()
{
    int32_t stateSize = 0;
    SilkCodec_DecoderStateSize(&stateSize);
    return std::vector<uint8_t>(static_cast<size_t>(stateSize));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The state and the payload block are made once: SilkCodec_DecoderInit clears the whole state,
    // so each input starts from the same decoder, without a fresh 15 KiB block to map and zero.
    static std::vector<uint8_t> state = MakeState();
    static uint8_t *const block = new uint8_t[kMaxPayload];
    SilkCodec_DecoderInit(state.data());
    SilkDecoderControl ctl{};
    size_t at = 0;
    for (int call = 0; call < kMaxCalls && at + 3 <= size; ++call) {
        const uint8_t flags = data[at];
        const size_t length = static_cast<size_t>(data[at + 1]) | (static_cast<size_t>(data[at + 2] & 0x07) << 8);
        at += 3;
        const size_t take = length < size - at ? length : size - at;
        ASAN_UNPOISON_MEMORY_REGION(block, kMaxPayload);
        std::memcpy(block, data + at, take);
        ASAN_POISON_MEMORY_REGION(block + take, kMaxPayload - take);
        const uint8_t *payload = take != 0 ? block : nullptr;
        at += take;
        ctl.apiRateHz = kRates[(flags >> 2) % (sizeof(kRates) / sizeof(kRates[0]))];
        const int32_t lost = flags & 1;

        SilkPayloadContents toc;
        SilkCodec_PayloadContents(payload, static_cast<int32_t>(take), &toc);
        if (toc.damaged && toc.frameCount != 0)
            __builtin_trap();

        int16_t out[960 + 1];
        out[960] = 0x5A5A;
        int16_t count = -1;
        const int32_t result =
            SilkCodec_Decode(state.data(), &ctl, lost, payload, static_cast<int32_t>(take), out, &count);
        const bool rateOk = ctl.apiRateHz >= 8000 && ctl.apiRateHz <= 48000;
        if (rateOk) {
            if (result != 0 && result != SILKCODEC_DEC_PAYLOAD_TOO_LONG && result != SILKCODEC_DEC_PAYLOAD_DAMAGED)
                __builtin_trap();
            if (count != ctl.apiRateHz / 50)
                __builtin_trap();
        } else if (result != SILKCODEC_DEC_BAD_SAMPLE_RATE || count <= 0 || count > 480) {
            __builtin_trap();
        }
        if (out[960] != 0x5A5A)
            __builtin_trap();
    }
    return 0;
}
