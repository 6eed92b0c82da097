// The canceller's speed goals: the 320-point real transform within 5 times FFTW's time, and
// ProcessRx + UpdateProbes + ProcessTx per 10 ms frame no longer than AEC3's AnalyzeRender +
// ProcessCapture at 16 kHz, on far-end speech, double talk and digital silence.
#include "SBACP/FFT.h"
#include "SBACP/SBACP.h"
#include "SBACP/tests/TestSignals.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <api/audio/echo_canceller3_factory.h>
#include <modules/audio_processing/audio_buffer.h>
#include <modules/audio_processing/include/audio_processing.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<float> Input320()
{
    std::vector<float> x(320);
    for (int i = 0; i < 320; ++i)
        x[i] = float(10000 * std::sin(0.37 * i) + 3000 * std::cos(1.9 * i));
    return x;
}

void BM_SbacpRealFFT320(benchmark::State& state)
{
    C_RealFFT fft;
    fft.Create(160, 80);
    const auto x = Input320();
    std::vector<float> work(320);
    std::vector<SBACP_Complex> out(160);
    for (auto _ : state) {
        std::memcpy(work.data(), x.data(), sizeof(float) * 320);
        fft.Forward(out.data(), work.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SbacpRealFFT320);

void BM_FftwRealFFT320(benchmark::State& state)
{
    const auto x = Input320();
    float* work = fftwf_alloc_real(320);
    fftwf_complex* out = fftwf_alloc_complex(161);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(320, work, out, FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(work, x.data(), sizeof(float) * 320);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(work);
    fftwf_free(out);
}
BENCHMARK(BM_FftwRealFFT320);

// Three seconds of signal: 0 digital silence, 1 far-end speech and its echo, 2 the same with
// near-end speech (double talk).
struct Signals {
    explicit Signals(int64_t kind)
    {
        const size_t n = 160 * 300;
        if (kind != 0) {
            spk = SbacpTest::SpeechLike(n, 12000, 1);
            auto near = SbacpTest::SpeechLike(n, kind == 2 ? 4000 : 0, 2, 240);
            mic.resize(n);
            for (size_t i = 0; i < n; ++i)
                mic[i] = near[i] + (i >= 800 ? 0.3f * spk[i - 800] : 0.0f);
        } else {
            spk.assign(n, 0.0f);
            mic.assign(n, 0.0f);
        }
    }
    size_t Frames() const { return spk.size() / 160; }
    std::vector<float> spk, mic;
};

const char* KindName(int64_t kind)
{
    return kind == 0 ? "silence" : (kind == 1 ? "far-end speech" : "double talk");
}

void BM_SbacpFrame(benchmark::State& state)
{
    const Signals sig(state.range(0));
    C_SBACP aec;
    float rx[160], rxOut[160], tx[160], out[160];
    size_t f = 0;
    for (auto _ : state) {
        std::memcpy(rx, &sig.spk[f * 160], sizeof(rx));
        std::memcpy(tx, &sig.mic[f * 160], sizeof(tx));
        aec.ProcessRx(rx, rxOut);
        aec.UpdateProbes();
        float* mics[1] = {tx};
        aec.ProcessTx(mics, out);
        benchmark::DoNotOptimize(out);
        f = (f + 1) % sig.Frames();
    }
    state.SetLabel(KindName(state.range(0)));
}
BENCHMARK(BM_SbacpFrame)->Arg(1)->Arg(2)->Arg(0);

// One of the three calls alone (0 ProcessRx, 1 UpdateProbes, 2 ProcessTx), the others run untimed.
void BM_SbacpCall(benchmark::State& state)
{
    const int call = int(state.range(0));
    const Signals sig(state.range(1));
    C_SBACP aec;
    float rx[160], rxOut[160], tx[160], out[160];
    size_t f = 0;
    for (auto _ : state) {
        std::memcpy(rx, &sig.spk[f * 160], sizeof(rx));
        std::memcpy(tx, &sig.mic[f * 160], sizeof(tx));
        float* mics[1] = {tx};
        auto t0 = std::chrono::steady_clock::now();
        aec.ProcessRx(rx, rxOut);
        auto t1 = std::chrono::steady_clock::now();
        aec.UpdateProbes();
        auto t2 = std::chrono::steady_clock::now();
        aec.ProcessTx(mics, out);
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out);
        auto spent = call == 0 ? t1 - t0 : call == 1 ? t2 - t1 : t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        f = (f + 1) % sig.Frames();
    }
    static const char* const kNames[3] = {"ProcessRx", "UpdateProbes", "ProcessTx"};
    state.SetLabel(std::string(kNames[call]) + " " + KindName(state.range(1)));
}
BENCHMARK(BM_SbacpCall)->ArgsProduct({{0, 1, 2}, {1, 2, 0}})->UseManualTime();

void BM_Aec3Frame(benchmark::State& state)
{
    const Signals sig(state.range(0));
    webrtc::EchoCanceller3Factory factory;
    auto aec = factory.Create(16000, 1, 1);
    webrtc::AudioBuffer render(16000, 1, 16000, 1, 16000, 1);
    webrtc::AudioBuffer capture(16000, 1, 16000, 1, 16000, 1);
    const webrtc::StreamConfig config(16000, 1);
    int16_t rx[160], tx[160];
    size_t f = 0;
    for (auto _ : state) {
        for (int i = 0; i < 160; ++i) {
            rx[i] = int16_t(sig.spk[f * 160 + i]);
            tx[i] = int16_t(sig.mic[f * 160 + i]);
        }
        render.CopyFrom(rx, config);
        aec->AnalyzeRender(&render);
        capture.CopyFrom(tx, config);
        aec->AnalyzeCapture(&capture);
        aec->ProcessCapture(&capture, false);
        capture.CopyTo(config, tx);
        benchmark::DoNotOptimize(tx);
        f = (f + 1) % sig.Frames();
    }
    state.SetLabel(KindName(state.range(0)));
}
BENCHMARK(BM_Aec3Frame)->Arg(1)->Arg(2)->Arg(0);

} // namespace
