// The SILK resampler from 16 to 48 kHz and back, beside speexdsp's resampler (quality 3, the
// media subset's) at the same rates. Goal: no slower.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <speex/speex_resampler.h>

#include "SilkCodec/SilkResampler.h"

namespace {

std::vector<int16_t> Signal(int32_t rate, int32_t samples)
{
    std::vector<int16_t> x(samples);
    for (int32_t i = 0; i < samples; i++)
        x[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate) + 2000 * std::sin(2 * M_PI * 3100.0 * i / rate));
    return x;
}

void BM_SilkResampler(benchmark::State &state)
{
    const int32_t in = static_cast<int32_t>(state.range(0)), out = static_cast<int32_t>(state.range(1));
    SilkResampler rs;
    SilkResampler_Setup(&rs, in, out);
    std::vector<int16_t> x = Signal(in, in / 100), y(out / 100);
    for (auto _ : state) {
        SilkResampler_Process(&rs, y.data(), x.data(), static_cast<int32_t>(x.size()));
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

void BM_SpeexResampler(benchmark::State &state)
{
    const int32_t in = static_cast<int32_t>(state.range(0)), out = static_cast<int32_t>(state.range(1));
    int err = 0;
    SpeexResamplerState *rs = speex_resampler_init(1, in, out, 3, &err);
    std::vector<int16_t> x = Signal(in, in / 100), y(out / 100);
    for (auto _ : state) {
        spx_uint32_t inLen = static_cast<spx_uint32_t>(x.size()), outLen = static_cast<spx_uint32_t>(y.size());
        speex_resampler_process_int(rs, 0, x.data(), &inLen, y.data(), &outLen);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
    speex_resampler_destroy(rs);
}

} // namespace

// One 10 ms block per iteration.
BENCHMARK(BM_SilkResampler)->Args({16000, 48000})->Args({48000, 16000});
BENCHMARK(BM_SpeexResampler)->Args({16000, 48000})->Args({48000, 16000});
