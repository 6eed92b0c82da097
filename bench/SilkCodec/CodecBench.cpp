// SILK encode and decode at 16 kHz, 36000 bps, complexity 2, 20 ms packets, beside libopus at the
// same rate and bit rate (complexity 10). Goal: each at least 100 times real time on one core,
// that is at most 200 us per 20 ms frame.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <vector>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/tests/TestSpeech.h"

namespace {

constexpr int32_t kRate = 16000;
constexpr int32_t kFrame = 320;
constexpr int32_t kBps = 36000;

std::vector<int16_t> Input()
{
    return SilkCodecTest::Speech(kRate, 2.0);
}

struct SilkEncoderHolder {
    std::vector<uint8_t> state;
    SilkEncoderControl control{};
    SilkEncoderHolder()
    {
        int32_t size = 0;
        SilkCodec_EncoderStateSize(&size);
        state.resize(static_cast<size_t>(size));
        SilkCodec_EncoderInit(state.data(), &control);
        control.apiRateHz = kRate;
        control.maxCodingRateHz = kRate;
        control.packetSamples = kFrame;
        control.targetBps = kBps;
        control.complexityMode = 2;
    }
    int16_t Encode(const int16_t *x, uint8_t *payload)
    {
        int16_t bytes = 1250;
        SilkCodec_Encode(state.data(), &control, x, kFrame, payload, &bytes);
        return bytes;
    }
};

void BM_SilkEncode(benchmark::State &state)
{
    std::vector<int16_t> x = Input();
    SilkEncoderHolder enc;
    uint8_t payload[1250];
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(enc.Encode(&x[at], payload));
        at = (at + kFrame + kFrame <= x.size()) ? at + kFrame : 0;
    }
    state.counters["x_realtime"] = benchmark::Counter(0.02 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_SilkDecode(benchmark::State &state)
{
    std::vector<int16_t> x = Input();
    SilkEncoderHolder enc;
    std::vector<std::vector<uint8_t>> payloads;
    for (size_t at = 0; at + kFrame <= x.size(); at += kFrame) {
        uint8_t payload[1250];
        int16_t n = enc.Encode(&x[at], payload);
        payloads.emplace_back(payload, payload + n);
    }
    int32_t size = 0;
    SilkCodec_DecoderStateSize(&size);
    std::vector<uint8_t> dec(static_cast<size_t>(size));
    SilkCodec_DecoderInit(dec.data());
    SilkDecoderControl ctl{};
    ctl.apiRateHz = kRate;
    size_t i = 0;
    int16_t out[960];
    for (auto _ : state) {
        int16_t count = 0;
        const auto &p = payloads[i];
        SilkCodec_Decode(dec.data(), &ctl, 0, p.data(), static_cast<int32_t>(p.size()), out, &count);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % payloads.size();
    }
    state.counters["x_realtime"] = benchmark::Counter(0.02 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_OpusEncode(benchmark::State &state)
{
    std::vector<int16_t> x = Input();
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(kBps));
    opus_encoder_ctl(enc, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10));
    unsigned char packet[1500];
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(opus_encode(enc, &x[at], kFrame, packet, sizeof(packet)));
        at = (at + kFrame + kFrame <= x.size()) ? at + kFrame : 0;
    }
    state.counters["x_realtime"] = benchmark::Counter(0.02 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    opus_encoder_destroy(enc);
}

void BM_OpusDecode(benchmark::State &state)
{
    std::vector<int16_t> x = Input();
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(kBps));
    opus_encoder_ctl(enc, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10));
    std::vector<std::vector<unsigned char>> packets;
    for (size_t at = 0; at + kFrame <= x.size(); at += kFrame) {
        unsigned char packet[1500];
        int n = opus_encode(enc, &x[at], kFrame, packet, sizeof(packet));
        packets.emplace_back(packet, packet + (n > 0 ? n : 0));
    }
    opus_encoder_destroy(enc);
    OpusDecoder *dec = opus_decoder_create(kRate, 1, &err);
    int16_t out[kFrame];
    size_t i = 0;
    for (auto _ : state) {
        const auto &p = packets[i];
        benchmark::DoNotOptimize(opus_decode(dec, p.data(), static_cast<opus_int32>(p.size()), out, kFrame, 0));
        i = (i + 1) % packets.size();
    }
    state.counters["x_realtime"] = benchmark::Counter(0.02 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    opus_decoder_destroy(dec);
}

} // namespace

BENCHMARK(BM_SilkEncode);
BENCHMARK(BM_SilkDecode);
BENCHMARK(BM_OpusEncode);
BENCHMARK(BM_OpusDecode);
