// The offline echo scene: a far-end signal is played through the canceller's RX path, passes an
// echo path (bulk delay, decaying tail, 6 dB loss, optional clock skew) and returns with near-end
// signal and -70 dBFS noise to the TX path. The same scene runs through AEC3 for comparison.
#pragma once

#include "SBACP/SBACP.h"
#include "SBACP/SBACPCore.h"

#include <api/audio/echo_canceller3_factory.h>
#include <modules/audio_processing/audio_buffer.h>
#include <modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SbacpTest {

inline std::vector<float> WhiteNoise(size_t samples, double rms, uint32_t seed)
{
    std::vector<float> out(samples);
    uint32_t s = seed * 747796405u + 1;
    for (auto& v : out) {
        s = s * 1664525u + 1013904223u;
        v = float(rms * std::sqrt(12.0) * (double(s >> 8) / double(1u << 24) - 0.5));
    }
    return out;
}

// Echo path: a tap of the bulk delay, then a tail decaying by 60 dB over 100 ms; energy 0.25.
class EchoPath {
public:
    explicit EchoPath(int bulkDelay, unsigned seed = 7) { SetDelay(bulkDelay, seed); }

    void SetDelay(int bulkDelay, unsigned seed = 7)
    {
        m_taps.clear();
        m_taps.push_back({bulkDelay, 1.0});
        uint32_t s = seed;
        for (int n = 3; n < 1600; n += 3) {
            s = s * 1664525u + 1013904223u;
            double r = double(s >> 8) / double(1u << 24) - 0.5;
            m_taps.push_back({bulkDelay + n, 0.6 * r * std::exp(-6.9 * n / 1600.0)});
        }
        double energy = 0;
        for (auto& t : m_taps)
            energy += t.gain * t.gain;
        for (auto& t : m_taps)
            t.gain *= std::sqrt(0.25 / energy);
    }

    // Appends a played frame; returns the echo of the same 160 samples. `skewPpm` resamples the
    // played signal as a capture clock off by that much would.
    void Echo(const float* played, float* echo, double skewPpm = 0)
    {
        m_played.insert(m_played.end(), played, played + 160);
        if (skewPpm == 0) {
            const float* p = m_played.data();
            const size_t count = m_taps.size();
            const Tap* taps = m_taps.data();
            for (int i = 0; i < 160; ++i, ++m_pos) {
                double acc = 0;
                for (size_t j = 0; j < count && size_t(taps[j].delay) <= m_pos; ++j)
                    acc += taps[j].gain * p[m_pos - size_t(taps[j].delay)];
                echo[i] = float(acc);
            }
            return;
        }
        // A capture clock off by `skewPpm`: the path sees the played signal resampled, which
        // shifts the echo by one sample every 1e6 / ppm samples.
        const double rate = 1.0 + skewPpm * 1e-6;
        for (int i = 0; i < 160; ++i, ++m_pos) {
            const size_t first = size_t(m_taps.front().delay);
            while (m_pos >= first && m_resampled.size() <= m_pos - first)
                m_resampled.push_back(float(At(double(m_resampled.size()) * rate)));
            double acc = 0;
            for (const auto& tap : m_taps)
                if (size_t(tap.delay) <= m_pos)
                    acc += tap.gain * m_resampled[m_pos - size_t(tap.delay)];
            echo[i] = float(acc);
        }
    }

private:
    double At(double t) const
    {
        if (t < 0)
            return 0;
        size_t i = size_t(t);
        double f = t - double(i);
        double a = i < m_played.size() ? m_played[i] : 0.0;
        double b = i + 1 < m_played.size() ? m_played[i + 1] : 0.0;
        return a + (b - a) * f;
    }

    struct Tap {
        int delay;
        double gain;
    };
    std::vector<Tap> m_taps;
    std::vector<float> m_played;
    std::vector<float> m_resampled;
    size_t m_pos = 0;
};

struct SceneResult {
    std::vector<float> echo, near, out; // per sample, the canceller's output not realigned
};

struct Scene {
    std::vector<float> far;  // far-end signal
    std::vector<float> near; // near-end signal at the microphone
    int bulkDelay = 640;
    double skewPpm = 0;
    // Called before each frame with its index, e.g. to move the echo path.
    std::function<void(size_t, EchoPath&)> change;
};

// A canceller as the harness drives it: one played frame in, its played frame out; one
// microphone frame in, one output frame out.
class ICanceller {
public:
    virtual ~ICanceller() = default;
    virtual void Render(const float* in, float* played) = 0;
    virtual void Capture(const float* mic, float* out) = 0;
};

class SbacpCanceller : public ICanceller {
public:
    SbacpCanceller() = default;
    C_SBACP& Aec() { return m_aec; }
    void Render(const float* in, float* played) override
    {
        float work[160];
        std::copy(in, in + 160, work);
        m_aec.ProcessRx(work, played);
        m_aec.UpdateProbes();
    }
    void Capture(const float* mic, float* out) override
    {
        float work[160];
        std::copy(mic, mic + 160, work);
        float* mics[1] = {work};
        m_aec.ProcessTx(mics, out);
    }

private:
    C_SBACP m_aec;
};

class Aec3Canceller : public ICanceller {
public:
    Aec3Canceller()
        : m_config(16000, 1), m_render(16000, 1, 16000, 1, 16000, 1), m_capture(16000, 1, 16000, 1, 16000, 1)
    {
        webrtc::EchoCanceller3Factory factory;
        m_aec = factory.Create(16000, 1, 1);
    }
    void Render(const float* in, float* played) override
    {
        int16_t s[160];
        for (int i = 0; i < 160; ++i) {
            s[i] = int16_t(std::clamp(std::lround(in[i]), -32768L, 32767L));
            played[i] = s[i];
        }
        m_render.CopyFrom(s, m_config);
        m_aec->AnalyzeRender(&m_render);
    }
    void Capture(const float* mic, float* out) override
    {
        int16_t s[160];
        for (int i = 0; i < 160; ++i)
            s[i] = int16_t(std::clamp(std::lround(mic[i]), -32768L, 32767L));
        m_capture.CopyFrom(s, m_config);
        m_aec->AnalyzeCapture(&m_capture);
        m_aec->ProcessCapture(&m_capture, false);
        m_capture.CopyTo(m_config, s);
        for (int i = 0; i < 160; ++i)
            out[i] = s[i];
    }

private:
    webrtc::StreamConfig m_config;
    webrtc::AudioBuffer m_render, m_capture;
    std::unique_ptr<webrtc::EchoControl> m_aec;
};

inline SceneResult RunScene(const Scene& scene, ICanceller& aec)
{
    SceneResult r;
    EchoPath path(scene.bulkDelay);
    const size_t frames = scene.far.size() / 160;
    auto noise = WhiteNoise(frames * 160, 32768.0 * std::pow(10.0, -70.0 / 20), 99);
    r.echo.resize(frames * 160);
    r.out.resize(frames * 160);
    r.near.assign(frames * 160, 0.0f);
    float played[160], mic[160];
    for (size_t f = 0; f < frames; ++f) {
        if (scene.change)
            scene.change(f, path);
        aec.Render(&scene.far[f * 160], played);
        path.Echo(played, &r.echo[f * 160], scene.skewPpm);
        for (int i = 0; i < 160; ++i) {
            const size_t n = f * 160 + i;
            if (n < scene.near.size())
                r.near[n] = scene.near[n];
            mic[i] = r.echo[n] + r.near[n] + noise[n];
        }
        aec.Capture(mic, &r.out[f * 160]);
    }
    return r;
}

// Echo suppression per 1 s window: microphone echo power over output power, in dB.
inline std::vector<double> SuppressionPerSecond(const SceneResult& r)
{
    std::vector<double> out;
    for (size_t s = 0; (s + 1) * 16000 <= r.out.size(); ++s) {
        double e = 0, o = 0;
        for (size_t n = s * 16000; n < (s + 1) * 16000; ++n) {
            e += double(r.echo[n]) * r.echo[n];
            o += double(r.out[n]) * r.out[n];
        }
        out.push_back(10 * std::log10((e + 1e-9) / (o + 1e-9)));
    }
    return out;
}

inline std::string Figures(const std::vector<double>& v)
{
    std::string s;
    char b[16];
    for (double x : v) {
        std::snprintf(b, sizeof(b), "%.1f ", x);
        s += b;
    }
    return s;
}

// The far-end signal: 300 ms of silence, then the given signal.
inline std::vector<float> AfterSilence(std::vector<float> signal)
{
    signal.insert(signal.begin(), 4800, 0.0f);
    return signal;
}

} // namespace SbacpTest
