// A stream of the engine's driver per 10 ms frame with the program's voice stages, both callbacks:
// the far end into the canceller, the captured frame through instant mute, level tracking and gain
// steering, AEC3 and noise suppression, with the stream's flow statistics; beside AEC3 alone
// (render analysis and capture processing). Goal: the whole within 2 % of one core at 48 kHz. The
// counter core% is the time per frame over 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/aec/WebRTCAec2.h"
#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "PjsAudioDev/agc/VoiceStagesFactory.h"
#include "PjsAudioDev/tests/DriverTestEnv.h"
#include "support/BenchSupport.h"

namespace {

// Five seconds of a far end and of its echo with a near-end talker, frame by frame.
struct Signals {
    explicit Signals(unsigned rate)
    {
        far = VoiceTest::SpeechLike(rate, 5, -20, 3);
        const std::vector<double> echo = VoiceTest::EchoPath(rate, 120, 5).Apply(far, -6);
        const std::vector<short> near = VoiceTest::SpeechLike(rate, 5, -30, 9);
        mic.resize(far.size());
        for (std::size_t i = 0; i < far.size(); ++i)
            mic[i] = VoiceTest::ToSample(echo[i] + near[i]);
    }
    std::vector<short> far;
    std::vector<short> mic;
};

void SetCorePercent(benchmark::State& state)
{
    state.counters["core%"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 10000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

pj_status_t LibraryCapture(void*, pjmedia_frame* f)
{
    benchmark::DoNotOptimize(static_cast<short*>(f->buf)[0]);
    return PJ_SUCCESS;
}

// The far end comes from the library in the playback callback.
pj_status_t LibraryPlayback(void* user, pjmedia_frame* f)
{
    auto& source = *static_cast<std::pair<const std::vector<short>*, std::size_t>*>(user);
    const std::size_t n = f->size / 2;
    if (source.second + n > source.first->size())
        source.second = 0;
    std::copy_n(source.first->begin() + source.second, n, static_cast<short*>(f->buf));
    source.second += n;
    return PJ_SUCCESS;
}

// Both callbacks of a stream of the engine's driver with the program's stages, fed by a
// hand-driven real driver: flow statistics, instant mute, level tracking and gain steering, AEC3,
// noise suppression.
void BM_StreamWithVoiceStages(benchmark::State& state)
{
    const unsigned rate = static_cast<unsigned>(state.range(0));
    const unsigned n = rate / 100;
    const Signals signals(rate);
    // The driver runs a message thread of its own, the log root comes from the start-up.
    BenchSupport::StartUpOnce();
    DriverTest::PjWorld world;
    DriverTest::HandDriver hand({{"Headset", 1, 1}}, rate, n);
    DriverTest::DriverSetup setup;
    setup.m_profile.Lock()->m_stopWaitMs = 0;
    setup.m_profile.Lock()->m_micLevelTracking = true;
    setup.m_init.m_devInputId = 0;
    setup.m_init.m_devOutputId = 0;
    setup.m_init.m_voiceStages = PjsAudioDev::MakeVoiceStages();
    auto driver = PjsAudioDev::IDriver::Create(setup.m_init);
    pjmedia_aud_param p{};
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = p.play_id = driver->Info().m_outputGlobalIdx;
    p.clock_rate = rate;
    p.channel_count = 1;
    p.samples_per_frame = n;
    p.bits_per_sample = 16;
    std::pair<const std::vector<short>*, std::size_t> far{&signals.far, 0};
    pjmedia_aud_stream* stream = nullptr;
    ESS_ASSERT(pjmedia_aud_stream_create(&p, &LibraryCapture, &LibraryPlayback, &far, &stream) == PJ_SUCCESS);
    ESS_ASSERT(pjmedia_aud_stream_start(stream) == PJ_SUCCESS);
    DriverTest::HandDriver::Stream& real = *hand.Last();
    std::vector<short> capture(n), playback(n);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + n > signals.mic.size())
            at = 0;
        std::copy_n(signals.mic.begin() + at, n, capture.begin());
        at += n;
        DriverTest::HandDriver::Capture(real, capture);
        DriverTest::HandDriver::Playback(real, playback);
    }
    SetCorePercent(state);
    pjmedia_aud_stream_stop(stream);
    pjmedia_aud_stream_destroy(stream);
}
BENCHMARK(BM_StreamWithVoiceStages)->Arg(48000)->Arg(16000);

void BM_Aec3Alone(benchmark::State& state)
{
    const unsigned rate = static_cast<unsigned>(state.range(0));
    const unsigned n = rate / 100;
    const Signals signals(rate);
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Bench");
    auto aec = PjsAudioDev::CreateWebRTCAec2(log, n, rate);
    std::vector<short> spk(n), cap(n);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + n > signals.far.size())
            at = 0;
        std::copy_n(signals.far.begin() + at, n, spk.begin());
        std::copy_n(signals.mic.begin() + at, n, cap.begin());
        at += n;
        NyDsp::RawFrame<short> spkFrame(spk.data(), n), capFrame(cap.data(), n);
        aec->ProcessSpkFrame(spkFrame);
        aec->ProcessMicFrame(capFrame);
        benchmark::DoNotOptimize(cap.data());
    }
    SetCorePercent(state);
}
BENCHMARK(BM_Aec3Alone)->Arg(48000)->Arg(16000);

}  // namespace
