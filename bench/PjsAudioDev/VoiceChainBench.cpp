// The voice stages of one stream per 10 ms frame, both directions: the far end into the canceller,
// the captured frame through instant mute, level tracking and gain steering, AEC3 and noise
// suppression; beside AEC3 alone (render analysis and capture processing). Goal: the whole chain
// within 2 % of one core at 48 kHz. The counter core% is the time per frame over 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/aec/NoiseCancellation.h"
#include "PjsAudioDev/aec/WebRTCAec2.h"
#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "PjsAudioDev/agc/MicLevel.h"
#include "PjsAudioDev/agc/tests/ProfileFixture.h"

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

void BM_VoiceChain(benchmark::State& state)
{
    const unsigned rate = static_cast<unsigned>(state.range(0));
    const unsigned n = rate / 100;
    const Signals signals(rate);
    AgcTest::ProfileFixture fixture;
    fixture.m_profile.Lock()->m_micLevelTracking = true;
    int lastLevel = 0;
    auto handle = fixture.m_profile.Lock()->m_micLevelNotification->CreateHandle([&](int v) { lastLevel = v; });
    auto aec = PjsAudioDev::CreateWebRTCAec2(fixture.m_log, n, rate);
    auto nc = PjsAudioDev::CreateNoiseCancellation(n, rate);
    nc->Start();
    int corrections = 0;
    PjsAudioDev::MicLevel level(fixture.m_log, rate, fixture.Accessor(), [&](int, int) { ++corrections; }, nullptr);
    std::vector<short> spk(n), cap(n);
    std::size_t at = 0;
    int frameNumber = 0;
    bool muted = false;
    for (auto _ : state) {
        if (at + n > signals.far.size())
            at = 0;
        std::copy_n(signals.far.begin() + at, n, spk.begin());
        std::copy_n(signals.mic.begin() + at, n, cap.begin());
        at += n;
        NyDsp::RawFrame<short> spkFrame(spk.data(), n), capFrame(cap.data(), n);
        aec->ProcessSpkFrame(spkFrame);
        if (muted)
            std::fill(cap.begin(), cap.end(), 0);
        if (++frameNumber % 10 == 0)
            muted = fixture.m_profile.Lock()->m_instaMuted;
        level.ProcessFrame(frameNumber, capFrame);
        if (aec->ProcessMicFrame(capFrame))
            nc->ProcessFrame(capFrame);
        benchmark::DoNotOptimize(cap.data());
    }
    benchmark::DoNotOptimize(lastLevel + corrections);
    SetCorePercent(state);
}
BENCHMARK(BM_VoiceChain)->Arg(48000)->Arg(16000);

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
