// Speech-like test signals for the canceller's tests and benchmarks, made here, nothing loaded.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace SbacpTest {

// Voiced syllables of about 200 ms (gliding pitch, moving formants) with short pauses, and a
// burst of noise every second syllable's pause; 16 kHz, peak about `peak`, pitch gliding 40 Hz
// around `pitchHz`.
inline std::vector<float> SpeechLike(size_t samples, double peak = 12000, unsigned seed = 1, double pitchHz = 150)
{
    std::vector<float> out(samples);
    const double rate = 16000;
    const double formants[3] = {700, 1200, 2600};
    double phase = 0;
    uint32_t noise = seed * 2654435761u + 1;
    for (size_t i = 0; i < samples; ++i) {
        double t = double(i) / rate;
        double pitch = pitchHz + 40 * std::sin(2 * M_PI * 0.7 * t + seed);
        phase += 2 * M_PI * pitch / rate;
        double shift = 1 + 0.15 * std::sin(2 * M_PI * 1.3 * t + seed);
        double v = 0;
        for (int h = 1; pitch * h < 3800; ++h) {
            double f = pitch * h, gain = 0;
            for (double formant : formants) {
                double d = (f - formant * shift) / 150;
                gain += std::exp(-d * d);
            }
            v += (0.15 + gain) / h * std::sin(h * phase);
        }
        double syl = std::fmod(t, 0.25) / 0.2;
        double env = syl < 1 ? 0.5 - 0.5 * std::cos(2 * M_PI * syl) : 0;
        double sample = peak / 2.2 * env * v;
        noise = noise * 1664525u + 1013904223u;
        if (syl >= 1 && int(t / 0.25) % 2 == 1)
            sample += peak * 0.1 * (double(noise >> 8) / double(1u << 24) - 0.5);
        out[i] = float(sample);
    }
    return out;
}

} // namespace SbacpTest
