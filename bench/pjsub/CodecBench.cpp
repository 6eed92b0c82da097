// The codecs on Debian's libraries (GSM, G.722, Speex, iLBC), with G.711 as the yardstick: one
// packet of speech-like audio encoded, split into its frames and decoded, as a stream does for
// one packet sent and one received. Counters: "per_10ms" is the CPU time per 10 ms of audio (the
// real-time budget is 10 ms), "x_realtime" how many times faster than real time that is.
#include "BenchCodec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct CodecCase {
    const char *name;
    unsigned clock;
    const char *mode;           // iLBC "mode" for both directions, or nullptr
};

const CodecCase kCodecs[] = {
    {"PCMU", 8000, nullptr},   {"GSM", 8000, nullptr},     {"G722", 16000, nullptr}, {"speex", 8000, nullptr},
    {"speex", 16000, nullptr}, {"speex", 32000, nullptr}, {"iLBC", 8000, "20"},     {"iLBC", 8000, "30"},
};

// Voiced sound with moving formants and syllables, so that the coders work as on speech.
std::vector<pj_int16_t> Speech(unsigned rate, unsigned samples)
{
    std::vector<pj_int16_t> out(samples);
    double phase = 0;
    for (unsigned i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / rate;
        double pitch = 150 + 40 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * pitch / rate;
        double v = 0;
        for (int h = 1; h * pitch < 3800 && h * pitch < rate / 2.0; ++h) {
            double f = h * pitch, d1 = (f - 700) / 200, d2 = (f - 1500) / 250;
            v += (0.2 + std::exp(-d1 * d1) + 0.6 * std::exp(-d2 * d2)) / h * std::sin(h * phase);
        }
        double env = 0.5 - 0.5 * std::cos(2 * M_PI * std::fmod(t, 0.25) / 0.25);
        out[i] = static_cast<pj_int16_t>(std::lround(4000 * env * v));
    }
    return out;
}

void SetMode(pjmedia_codec_fmtp& fmtp, const char *mode)
{
    fmtp.cnt = 1;
    fmtp.param[0].name = pj_str(const_cast<char*>("mode"));
    fmtp.param[0].val = pj_str(const_cast<char*>(mode));
}

void BM_CodecPacket(benchmark::State& state)
{
    const CodecCase& c = kCodecs[state.range(0)];
    state.SetLabel(std::string(c.name) + "/" + std::to_string(c.clock) + (c.mode ? std::string(" mode ") + c.mode : ""));
    BenchCodec bench(c.name, c.clock);
    pjmedia_codec_param& param = bench.param;
    if (c.mode) {
        SetMode(param.setting.dec_fmtp, c.mode);
        SetMode(param.setting.enc_fmtp, c.mode);
    }
    if (!bench.Open()) {
        state.SkipWithError("codec not available");
        return;
    }
    pjmedia_codec *codec = bench.codec;

    const unsigned frameSamples = c.clock * param.info.frm_ptime / 1000;
    const unsigned packetSamples = frameSamples * param.setting.frm_per_pkt;
    const double packetMs = 1000.0 * packetSamples / c.clock;
    const std::vector<pj_int16_t> speech = Speech(c.clock, c.clock);
    std::vector<pj_uint8_t> payload(1500);
    std::vector<pj_int16_t> decoded(frameSamples);
    std::size_t at = 0;
    pj_uint64_t ts = 0;
    for (auto _ : state) {
        if (at + packetSamples > speech.size())
            at = 0;
        pjmedia_frame in = {}, out = {};
        in.type = PJMEDIA_FRAME_TYPE_AUDIO;
        in.buf = const_cast<pj_int16_t*>(speech.data() + at);
        in.size = packetSamples * 2;
        in.timestamp.u64 = ts;
        out.buf = payload.data();
        pjmedia_codec_encode(codec, &in, static_cast<unsigned>(payload.size()), &out);
        pjmedia_frame frames[16];
        unsigned count = 16;
        pj_timestamp pts;
        pts.u64 = ts;
        pjmedia_codec_parse(codec, payload.data(), out.size, &pts, &count, frames);
        for (unsigned i = 0; i < count; ++i) {
            pjmedia_frame dec = {};
            dec.buf = decoded.data();
            pjmedia_codec_decode(codec, &frames[i], frameSamples * 2, &dec);
            benchmark::DoNotOptimize(decoded.data());
        }
        at += packetSamples;
        ts += packetSamples;
    }
    state.counters["per_10ms"] = benchmark::Counter(packetMs / 10, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(packetMs / 1000, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CodecPacket)->DenseRange(0, static_cast<int>(sizeof(kCodecs) / sizeof(kCodecs[0])) - 1);

} // namespace
