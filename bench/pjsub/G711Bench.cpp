// G.711 per packet: encode and decode 20 ms (160 samples) through the codec interface, the codec
// work of one sent and one received PCMU packet.
#include "BenchCodec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_PcmuPacket(benchmark::State& state)
{
    BenchCodec bench("PCMU", 8000);
    if (!bench.Open()) {
        state.SkipWithError("codec not available");
        return;
    }
    pjmedia_codec *codec = bench.codec;

    std::vector<pj_int16_t> pcm(160), decoded(160);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<pj_int16_t>(10000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
    std::vector<pj_uint8_t> payload(160);
    pjmedia_frame in = {}, out = {}, dec = {};
    in.type = PJMEDIA_FRAME_TYPE_AUDIO;
    in.buf = pcm.data();
    in.size = pcm.size() * 2;
    out.buf = payload.data();
    dec.buf = decoded.data();
    for (auto _ : state) {
        pjmedia_codec_encode(codec, &in, static_cast<unsigned>(payload.size()), &out);
        pjmedia_codec_decode(codec, &out, static_cast<unsigned>(decoded.size() * 2), &dec);
        benchmark::DoNotOptimize(decoded.data());
        in.timestamp.u64 += 160;
    }
}

BENCHMARK(BM_PcmuPacket);

// Small allocations from a pool (the pattern of object creation in the media code).
void BM_PoolAlloc(benchmark::State& state)
{
    pj_init();
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    for (auto _ : state) {
        pj_pool_t *pool = pj_pool_create(&cp.factory, "bench", 4096, 1024, nullptr);
        for (int i = 0; i < 32; ++i)
            benchmark::DoNotOptimize(pj_pool_alloc(pool, 48));
        pj_pool_release(pool);
    }
    pj_caching_pool_destroy(&cp);
    pj_shutdown();
}

BENCHMARK(BM_PoolAlloc);

} // namespace
