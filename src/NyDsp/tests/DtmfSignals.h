#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "NyDsp/DtmfTables.h"

namespace NyDspTest {

inline constexpr int kRate = 8000;
inline constexpr int kBlock = 102;

// Amplitude of a sine at level dBm0 (3.14 dBm0 is a full-scale sine, as in G.711).
inline double AmplitudeForDbm0(double dbm0)
{
    return 32767.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0);
}

// Appends count samples of the two tones (0 Hz: none) at the given amplitude each; the phase runs
// on from start.
inline void AppendTones(std::vector<short>& out, double f1, double f2, double amplitude, int count)
{
    const double pi2 = 2.0 * M_PI;
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(out.size()) / kRate;
        double v = 0;
        if (f1 > 0)
            v += amplitude * std::sin(pi2 * f1 * t);
        if (f2 > 0)
            v += amplitude * std::sin(pi2 * f2 * t);
        v = std::max(-32768.0, std::min(32767.0, std::round(v)));
        out.push_back(static_cast<short>(v));
    }
}

inline void AppendDigit(std::vector<short>& out, char digit, bool special, double amplitude, int count)
{
    int index = 0;
    while (NyDsp::kDtmfDigitMap[index] != digit)
        ++index;
    const NyDsp::DtmfToneTable& tones = NyDsp::DtmfTones(special);
    AppendTones(out, tones.rows[index / 4], tones.cols[index % 4], amplitude, count);
}

inline void AppendSilence(std::vector<short>& out, int count)
{
    out.insert(out.end(), static_cast<std::size_t>(count), short(0));
}

// Power of samples at freq, by a plain DFT bin, relative to the whole signal's power (0..1).
inline double ToneShare(const std::vector<short>& x, std::size_t from, std::size_t to, double freq)
{
    double re = 0, im = 0, total = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2.0 * M_PI * freq * static_cast<double>(i) / kRate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
        total += static_cast<double>(x[i]) * x[i];
    }
    const double n = static_cast<double>(to - from);
    return total > 0 ? 2.0 * (re * re + im * im) / n / total : 0.0;
}

}  // namespace NyDspTest
