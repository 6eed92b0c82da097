// Jitter buffer in steady state with the stream's setting: one put and one get of a 320-byte
// frame (20 ms of 64 kbit/s audio) per iteration, i.e. the work of one received packet.
#include <pjmedia/jbuf.h>
#include <pj/pool.h>
#include <pj/types.h>

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr unsigned kFrameSize = 320;
constexpr unsigned kPtime = 20;
constexpr unsigned kMaxCount = 500 / kPtime;
constexpr double kBudgetNs = 20e6;  // one packet every 20 ms

void BM_JbufPutGet(benchmark::State& state)
{
    pj_init();
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t* pool = pj_pool_create(&cp.factory, "jbufbench", 16384, 4096, nullptr);
    pjmedia_jbuf* jb = nullptr;
    if (pjmedia_jbuf_create(pool, nullptr, kFrameSize, kPtime, kMaxCount, &jb) != PJ_SUCCESS ||
        pjmedia_jbuf_set_adaptive(jb, 0, 1, kMaxCount * 4 / 5) != PJ_SUCCESS) {
        state.SkipWithError("jitter buffer not created");
        return;
    }

    std::array<char, kFrameSize> in{};
    std::array<char, kFrameSize> out{};
    int seq = 0;
    // Two frames held, as with a little network jitter.
    pjmedia_jbuf_put_frame3(jb, in.data(), in.size(), 0, seq++, 0, nullptr);
    for (auto _ : state) {
        in[0] = static_cast<char>(seq);
        pjmedia_jbuf_put_frame3(jb, in.data(), in.size(), 0, seq, static_cast<pj_uint32_t>(seq) * 160, nullptr);
        ++seq;
        pj_size_t size = 0;
        char type = 0;
        pj_uint32_t bitInfo = 0, ts = 0;
        int outSeq = 0;
        pjmedia_jbuf_get_frame3(jb, out.data(), &size, &type, &bitInfo, &ts, &outSeq);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(type);
    }

    state.counters["per_20ms_packet"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["budget_20ms_ns"] = kBudgetNs;
    pjmedia_jbuf_destroy(jb);
    pj_pool_release(pool);
    pj_caching_pool_destroy(&cp);
    pj_shutdown();
}

BENCHMARK(BM_JbufPutGet);

} // namespace
