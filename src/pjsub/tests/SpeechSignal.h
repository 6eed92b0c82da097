// A speech-like test signal and a delay-tolerant SNR, for codecs that keep the waveform only
// roughly (GSM, Speex, iLBC, G.722).
#pragma once

#include <pj/types.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace CoreTest {

// Voiced sound: a pitch between 110 and 190 Hz gliding over time, harmonics shaped by three
// formant peaks that move, syllables of about 200 ms with short pauses between them. The pitch
// swings by intonationDepthHz around 150 Hz, intonationHz times a second.
inline std::vector<pj_int16_t> SpeechLike(unsigned rate, unsigned samples, double peak = 12000,
                                          double intonationHz = 0.7, double intonationDepthHz = 40)
{
    std::vector<pj_int16_t> out(samples);
    double phase = 0;
    const double formants[3] = {700, 1200, 2600};
    for (unsigned i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / rate;
        double pitch = 150 + intonationDepthHz * std::sin(2 * M_PI * intonationHz * t);
        phase += 2 * M_PI * pitch / rate;
        double shift = 1 + 0.15 * std::sin(2 * M_PI * 1.3 * t);
        double v = 0;
        for (int h = 1; pitch * h < rate / 2.0 && pitch * h < 3800; ++h) {
            double f = pitch * h;
            double gain = 0;
            for (double formant : formants) {
                double d = (f - formant * shift) / 150;
                gain += std::exp(-d * d);
            }
            v += (0.15 + gain) / h * std::sin(h * phase);
        }
        // Syllables: a raised-cosine envelope over 250 ms, silent for the last 50 ms.
        double syl = std::fmod(t, 0.25) / 0.2;
        double env = syl < 1 ? 0.5 - 0.5 * std::cos(2 * M_PI * syl) : 0;
        out[i] = static_cast<pj_int16_t>(std::lround(peak / 2.2 * env * v));
    }
    return out;
}

// SNR in dB of `decoded` against `original`, at the codec delay (0..maxDelay samples) that fits
// best, over the original from `skip` on.
inline double AlignedSnrDb(const std::vector<pj_int16_t>& original, const std::vector<pj_int16_t>& decoded,
                           std::size_t skip, std::size_t maxDelay)
{
    double best = -100;
    for (std::size_t d = 0; d <= maxDelay; ++d) {
        double signal = 0, noise = 0;
        for (std::size_t i = skip; i + d < decoded.size() && i < original.size(); ++i) {
            double x = original[i];
            double e = x - decoded[i + d];
            signal += x * x;
            noise += e * e;
        }
        if (signal > 0 && noise > 0)
            best = std::max(best, 10 * std::log10(signal / noise));
    }
    return best;
}

} // namespace CoreTest
