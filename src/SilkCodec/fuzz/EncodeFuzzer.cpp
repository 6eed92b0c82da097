// Arbitrary encoder controls and sample counts, then the samples themselves, through
// SilkCodec_Encode: every call returns a known result code, never writes past the payload's
// capacity, reports no payload when it fails, and a payload it returns always parses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SilkCodec/SilkCodec.h"

namespace {

// Four coding rates and three higher rates, plus 22050, zero and a negative rate; the first
// control byte picks one by modulo 10.
const int32_t kApiRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 22050, 0, -8000};
// Picked by the first control byte's high nibble modulo 6, so the same byte also sets the API
// rate.
const int32_t kMaxRates[] = {8000, 12000, 16000, 24000, 11025, 0};

// Reads two bytes big-endian, giving 0..65535: bytes 0x01 0x02 give 258. Past the end it reads
// zeros without moving p.
int32_t Pick(const uint8_t *&p, const uint8_t *end)
{
    int32_t v = 0;
    for (int i = 0; i < 2; i++)
        v = (v << 8) | (p < end ? *p++ : 0);
    return v;
}

// Any positive code, or one below -20, stops the run.
bool Known(int32_t r)
{
    // The control step may add its codes: -3 with -6 or -7 reads as their sum.
    return r <= 0 && r >= -20;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int32_t stateSize = 0;
    SilkCodec_EncoderStateSize(&stateSize);
    std::vector<uint8_t> state(static_cast<size_t>(stateSize));
    SilkEncoderControl ctl{};
    SilkCodec_EncoderInit(state.data(), &ctl);
    const uint8_t *p = data, *end = data + size;
    std::vector<int16_t> samples(48000 / 10);
    // Eight bytes cover the two control bytes and three two-byte picks; samples read later become
    // zeros once the input runs out.
    while (p + 8 <= end) {
        const uint8_t a = *p++, b = *p++;
        ctl.apiRateHz = kApiRates[a % (sizeof(kApiRates) / sizeof(kApiRates[0]))];
        ctl.maxCodingRateHz = kMaxRates[(a >> 4) % (sizeof(kMaxRates) / sizeof(kMaxRates[0]))];
        // Bit 7 takes a raw 16-bit count. Otherwise the count is one to four 20 ms frames at the
        // API rate, e.g. 320 × 3 = 960 at 16 kHz, and it is negative for the negative rate.
        ctl.packetSamples = (b & 0x80) ? Pick(p, end) : ctl.apiRateHz / 50 * (1 + (b & 3));
        // Ranges from -10000 to 252140, so negative and very high targets occur.
        ctl.targetBps = Pick(p, end) * 4 - 10000;
        // The low seven bits of b become a signed byte, halved: b = 0x3F gives 63 and b = 0x40
        // gives -64.
        ctl.expectedLossPercent = static_cast<int8_t>(b << 1) / 2;
        ctl.complexityMode = (b >> 2) & 3;
        ctl.redundancyOn = (b >> 4) & 1;
        ctl.silenceSuppressionOn = (b >> 5) & 1;
        // Bit 6 takes a picked count minus 100, from -100 upwards. Otherwise it is 10 ms at the
        // API rate, or 0 when the rate is not positive.
        int32_t count = (b & 0x40) ? Pick(p, end) - 100 : (ctl.apiRateHz > 0 ? ctl.apiRateHz / 100 : 0);
        // Counts above 4800 (100 ms at 48 kHz) are cut to the buffer size; negative counts pass
        // through unchanged.
        if (count > static_cast<int32_t>(samples.size()))
            count = static_cast<int32_t>(samples.size());
        // All 4800 samples are refilled whatever the count: the input byte goes to the high byte
        // with alternating sign, plus a 37-per-sample ramp. One input byte is consumed every 16
        // samples.
        for (size_t i = 0; i < samples.size(); i++) {
            samples[i] = static_cast<int16_t>(p < end ? (*p << 8) * ((i & 1) ? 1 : -1) + static_cast<int>(i * 37) : 0);
            if (p < end && (i & 15) == 15)
                p++;
        }
        // The 2100-byte buffer exceeds the largest capacity of 2048, and the fill pattern shows
        // any byte written past the capacity.
        uint8_t payload[2100];
        std::memset(payload, 0x5A, sizeof(payload));
        // Ranges from 1 to 2048; a = 200 gives 2600 mod 2048 + 1 = 553.
        const int16_t capacity = static_cast<int16_t>(1 + (a * 13) % 2048);
        int16_t bytes = capacity;
        const int32_t r = SilkCodec_Encode(state.data(), &ctl, samples.data(), count, payload, &bytes);
        if (!Known(r) || bytes < 0 || bytes > capacity || (r != 0 && bytes != 0))
            __builtin_trap();
        // Every byte from the capacity onwards must still hold the fill pattern.
        for (size_t i = static_cast<size_t>(capacity); i < sizeof(payload); i++) {
            if (payload[i] != 0x5A)
                __builtin_trap();
        }
        // Only a non-empty payload is parsed, and it must not be reported damaged.
        if (bytes > 0) {
            SilkPayloadContents toc;
            SilkCodec_PayloadContents(payload, bytes, &toc);
            if (toc.damaged)
                __builtin_trap();
        }
    }
    return 0;
}
