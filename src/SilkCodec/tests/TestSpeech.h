// Speech-like test input: voiced stretches (gliding pitch, moving formants, syllable envelope),
// unvoiced noise bursts with energy up to 7 kHz, and short pauses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace SilkCodecTest {

inline std::vector<int16_t> Speech(int32_t rate, double seconds, double peak = 9000)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> x(static_cast<size_t>(rate * seconds));
    const double formants[3] = {650, 1250, 2700};
    double phase = 0, hp = 0, prev = 0;
    for (size_t i = 0; i < x.size(); i++) {
        double t = static_cast<double>(i) / rate;
        double f0 = 150 + 40 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * f0 / rate;
        double shift = 1 + 0.15 * std::sin(2 * M_PI * 1.3 * t);
        double v = 0;
        for (int h = 1; h * f0 < rate / 2.0 && h * f0 < 3800; h++) {
            double g = 0;
            for (double f : formants) {
                double d = (h * f0 - f * shift) / 150;
                g += std::exp(-d * d);
            }
            v += (0.15 + g) / h * std::sin(h * phase);
        }
        // 400 ms cycle: 250 ms voiced syllable, 100 ms fricative, 50 ms pause.
        double c = std::fmod(t, 0.4);
        double voiced = c < 0.25 ? 0.5 - 0.5 * std::cos(2 * M_PI * c / 0.25) : 0;
        double n = noise(rng);
        hp = n - prev; // first difference: tilted up, most energy between 3 and 7 kHz at wide rates
        prev = n;
        double fricative = c >= 0.25 && c < 0.35 ? std::sin(M_PI * (c - 0.25) / 0.1) : 0;
        double s = peak / 2.2 * voiced * v + peak * 0.12 * fricative * hp + 30 * n;
        x[i] = static_cast<int16_t>(std::lround(std::clamp(s, -32000.0, 32000.0)));
    }
    return x;
}

} // namespace SilkCodecTest
