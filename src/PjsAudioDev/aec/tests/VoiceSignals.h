// Signals and measures for the voice stages' quality tests, made here, nothing loaded.
#pragma once

#include <cstdint>
#include <vector>

namespace VoiceTest {

// Speech-like audio at any rate: syllables of a gliding glottal tone through moving formants, with
// fricative bursts and pauses between phrases; RMS over the voiced parts about dbfs.
std::vector<short> SpeechLike(unsigned rate, double seconds, double dbfs, std::uint32_t seed);

// Gaussian white noise with an RMS of dbfs.
std::vector<double> WhiteNoise(std::size_t samples, double dbfs, std::uint32_t seed);

// A room-like echo path: a pure delay, then a direct tap and sparse reflections over 60 ms whose
// level decays. Apply() scales its output so that the echo of `far` lies `echoDb` below
// it in power.
class EchoPath {
public:
    EchoPath(unsigned rate, double delayMs, std::uint32_t seed);
    std::vector<double> Apply(const std::vector<short>& far, double echoDb) const;

private:
    struct Tap {
        unsigned m_at;
        double m_gain;
    };
    unsigned m_delay;
    std::vector<Tap> m_taps;
};

// 10 log10 of the power of a over the power of b, over [from, to).
double PowerRatioDb(const std::vector<double>& a, const std::vector<double>& b, std::size_t from, std::size_t to);
double PowerDb(const std::vector<double>& a, std::size_t from, std::size_t to);

// The gain (dB) of `signal` as it appears in `out` over [from, to): out projected on signal, at the
// lag in [0, maxLag] where the two correlate best.
double ProjectionGainDb(const std::vector<double>& out, const std::vector<double>& signal, std::size_t from,
                        std::size_t to, std::size_t maxLag);

std::vector<double> ToDouble(const std::vector<short>& x);
short ToSample(double v);

}  // namespace VoiceTest
