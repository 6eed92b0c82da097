#include "PjsAudioDev/aec/tests/VoiceSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace VoiceTest {

namespace {

const double kPi = 3.14159265358979323846;

}  // namespace

std::vector<short> SpeechLike(unsigned rate, double seconds, double dbfs, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::normal_distribution<double> gauss(0, 1);
    const std::size_t total = static_cast<std::size_t>(seconds * rate);
    const double top = std::min(7500.0, rate * 0.45);
    std::vector<double> x;
    x.reserve(total);
    double phase = 0;
    while (x.size() < total) {
        const double f0 = uniform(90, 230);
        const int syllables = 2 + static_cast<int>(rng() % 10);
        for (int s = 0; s < syllables && x.size() < total; ++s) {
            const std::size_t len = static_cast<std::size_t>(uniform(0.12, 0.3) * rate);
            const double f1 = uniform(300, 800), f2 = uniform(900, 2300), f3 = uniform(2400, 3200);
            const double glide = uniform(-0.3, 0.3), move = uniform(-0.2, 0.2);
            if (rng() % 3 == 0) {
                // A fricative onset: noise through a broad resonance below 7 kHz, as a microphone
                // band would leave it.
                const std::size_t fric = static_cast<std::size_t>(uniform(0.03, 0.08) * rate);
                const double centre = std::min(uniform(2500, 5000), 0.3 * rate);
                const double r = std::exp(-kPi * 1500 / rate);
                const double a1 = 2 * r * std::cos(2 * kPi * centre / rate), a2 = -r * r;
                double y1 = 0, y2 = 0;
                for (std::size_t i = 0; i < fric && x.size() < total; ++i) {
                    const double y = (1 - r) * gauss(rng) + a1 * y1 + a2 * y2;
                    y2 = y1;
                    y1 = y;
                    x.push_back(2 * y);
                }
            }
            std::vector<double> gains;
            for (std::size_t i = 0; i < len && x.size() < total; ++i) {
                const double u = double(i) / len;
                const double pitch = f0 * (1 + glide * u);
                phase += 2 * kPi * pitch / rate;
                if (i % 64 == 0) {
                    // The harmonics' weights move slowly: computed once per 64 samples.
                    const double shift = 1 + move * u;
                    gains.clear();
                    for (int h = 1; pitch * h < top; ++h) {
                        double g = 0.02;
                        for (double formant : {f1, f2, f3}) {
                            const double d = (pitch * h - formant * shift) / 120;
                            g += std::exp(-d * d);
                        }
                        gains.push_back(g / std::sqrt(double(h)));
                    }
                }
                double v = 0;
                for (std::size_t h = 0; h < gains.size(); ++h)
                    v += gains[h] * std::sin((h + 1) * phase);
                x.push_back(v * std::sin(kPi * u));
            }
        }
        // A pause between phrases.
        const std::size_t pause = static_cast<std::size_t>(uniform(0.1, 0.5) * rate);
        for (std::size_t i = 0; i < pause && x.size() < total; ++i)
            x.push_back(0);
    }
    double power = 0;
    std::size_t active = 0;
    for (double v : x) {
        if (v != 0) {
            power += v * v;
            ++active;
        }
    }
    const double scale = active ? 32768.0 * std::pow(10.0, dbfs / 20) / std::sqrt(power / active) : 0;
    std::vector<short> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = ToSample(x[i] * scale);
    return out;
}

std::vector<double> WhiteNoise(std::size_t samples, double dbfs, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, 32768.0 * std::pow(10.0, dbfs / 20));
    std::vector<double> out(samples);
    for (double& v : out)
        v = gauss(rng);
    return out;
}

EchoPath::EchoPath(unsigned rate, double delayMs, std::uint32_t seed)
    : m_delay(static_cast<unsigned>(delayMs * rate / 1000))
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, 1);
    // The direct path, then 80 reflections over 60 ms whose level falls 60 dB in 120 ms.
    const unsigned length = rate * 60 / 1000;
    m_taps.push_back({0, 1.0});
    for (int i = 0; i < 80; ++i) {
        const unsigned at = 1 + static_cast<unsigned>(rng() % (length - 1));
        m_taps.push_back({at, 0.5 * gauss(rng) * std::pow(10.0, -3.0 * at / (0.12 * rate))});
    }
}

std::vector<double> EchoPath::Apply(const std::vector<short>& far, double echoDb) const
{
    std::vector<double> out(far.size(), 0.0);
    for (const Tap& tap : m_taps) {
        for (std::size_t n = m_delay + tap.m_at; n < far.size(); ++n)
            out[n] += tap.m_gain * far[n - m_delay - tap.m_at];
    }
    const double gainDb = echoDb - PowerRatioDb(out, ToDouble(far), 0, far.size());
    const double scale = std::pow(10.0, gainDb / 20);
    for (double& v : out)
        v *= scale;
    return out;
}

double PowerDb(const std::vector<double>& a, std::size_t from, std::size_t to)
{
    double p = 1e-9;
    for (std::size_t i = from; i < to && i < a.size(); ++i)
        p += a[i] * a[i];
    return 10 * std::log10(p / std::max<std::size_t>(1, to - from) / (32768.0 * 32768.0));
}

double PowerRatioDb(const std::vector<double>& a, const std::vector<double>& b, std::size_t from, std::size_t to)
{
    return PowerDb(a, from, to) - PowerDb(b, from, to);
}

double ProjectionGainDb(const std::vector<double>& out, const std::vector<double>& signal, std::size_t from,
                        std::size_t to, std::size_t maxLag)
{
    double best = 0, bestCross = -1e300, bestNorm = 1;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        double cross = 0, norm = 1e-9;
        for (std::size_t i = from; i + lag < to && i + lag < out.size(); ++i) {
            cross += out[i + lag] * signal[i];
            norm += signal[i] * signal[i];
        }
        if (cross > bestCross) {
            bestCross = cross;
            bestNorm = norm;
        }
    }
    best = bestCross / bestNorm;
    return 20 * std::log10(std::max(best, 1e-9));
}

std::vector<double> ToDouble(const std::vector<short>& x)
{
    return std::vector<double>(x.begin(), x.end());
}

short ToSample(double v)
{
    return static_cast<short>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace VoiceTest
