// The engine's audio driver per 10 ms frame at 48 kHz, both callbacks, with empty stages, fed
// without devices: through the driver's stream beside the library's callbacks called by the real
// driver alone. The driver's own cost is the difference; goal: at most 0.05 % of one core. The
// counter core% is the time per frame over 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "PjsAudioDev/FactoryDriver.h"
#include "PjsAudioDev/tests/DriverTestEnv.h"
#include "support/BenchSupport.h"

namespace {

using namespace DriverTest;

constexpr unsigned kRate = 48000;
constexpr unsigned kSamples = kRate / 100;

// The library's side: the sound port's callbacks reduced to touching the frame.
pj_status_t LibraryCapture(void*, pjmedia_frame* f)
{
    benchmark::DoNotOptimize(static_cast<short*>(f->buf)[0]);
    return PJ_SUCCESS;
}

pj_status_t LibraryPlayback(void*, pjmedia_frame* f)
{
    static_cast<short*>(f->buf)[0] = 1;
    benchmark::ClobberMemory();
    return PJ_SUCCESS;
}

struct Bench {
    Bench()
    {
        setup.m_profile.Lock()->m_stopWaitMs = 0;
        setup.m_init.m_devInputId = 0;
        setup.m_init.m_devOutputId = 0;
        driver = PjsAudioDev::IDriver::Create(setup.m_init);
    }
    // Opens and starts a stream on the global device index; gives the real driver's stream.
    HandDriver::Stream& Open(int idx)
    {
        pjmedia_aud_param p{};
        p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
        p.rec_id = p.play_id = idx;
        p.clock_rate = kRate;
        p.channel_count = 1;
        p.samples_per_frame = kSamples;
        p.bits_per_sample = 16;
        ESS_ASSERT(pjmedia_aud_stream_create(&p, &LibraryCapture, &LibraryPlayback, nullptr, &stream) == PJ_SUCCESS);
        ESS_ASSERT(pjmedia_aud_stream_start(stream) == PJ_SUCCESS);
        return *hand.Last();
    }
    ~Bench()
    {
        pjmedia_aud_stream_stop(stream);
        pjmedia_aud_stream_destroy(stream);
    }

    // The driver runs a message thread of its own, the log root comes from the start-up: both first.
    struct StartUp {
        StartUp() { BenchSupport::StartUpOnce(); }
    } startUp;
    PjWorld world;
    HandDriver hand{{{"Headset", 1, 1}}, kRate, kSamples};
    DriverSetup setup;
    std::unique_ptr<PjsAudioDev::IDriver> driver;
    pjmedia_aud_stream* stream = nullptr;
};

void Run(benchmark::State& state, HandDriver::Stream& real)
{
    std::vector<short> capture(kSamples, 1000), playback(kSamples);
    for (auto _ : state) {
        HandDriver::Capture(real, capture);
        HandDriver::Playback(real, playback);
    }
    state.counters["core%"] = benchmark::Counter(static_cast<double>(state.iterations()) / 10000.0,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DeviceCallbacksAlone(benchmark::State& state)
{
    Bench bench;
    Run(state, bench.Open(0));
}
BENCHMARK(BM_DeviceCallbacksAlone);

void BM_ThroughTheEnginesDriver(benchmark::State& state)
{
    Bench bench;
    Run(state, bench.Open(bench.driver->Info().m_outputGlobalIdx));
}
BENCHMARK(BM_ThroughTheEnginesDriver);

}  // namespace
