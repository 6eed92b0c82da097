#include "NyDsp/tests/SyntheticAudio.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace NyDspTest {

namespace {

const double kRate = 8000.0;
const double kPi = 3.14159265358979323846;

// Two-pole resonator at a centre frequency and bandwidth, unity gain near the peak.
class Resonator {
public:
    void Set(double freq, double bandwidth)
    {
        const double r = std::exp(-kPi * bandwidth / kRate);
        m_a1 = 2 * r * std::cos(2 * kPi * freq / kRate);
        m_a2 = -r * r;
        m_gain = 1 - r;
    }
    double Step(double x)
    {
        const double y = m_gain * x + m_a1 * m_y1 + m_a2 * m_y2;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

private:
    double m_a1 = 0, m_a2 = 0, m_gain = 0, m_y1 = 0, m_y2 = 0;
};

// Appends x scaled to an RMS level of dbfs (0 dBFS: a full-scale square wave), clipped to 16 bits.
void AppendAtLevel(std::vector<short>& out, const std::vector<double>& x, double dbfs)
{
    double power = 0;
    for (double v : x)
        power += v * v;
    const double rms = std::sqrt(power / std::max<std::size_t>(1, x.size()));
    const double scale = rms > 0 ? 32767.0 * std::pow(10.0, dbfs / 20.0) / rms : 0.0;
    for (double v : x)
        out.push_back(static_cast<short>(std::clamp(std::lround(v * scale), -32768L, 32767L)));
}

struct Vowel {
    double f1, f2, f3;
};

const Vowel kVowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {660, 1720, 2410},
                         {300, 870, 2240},  {640, 1190, 2390}, {490, 1350, 1690}, {570, 840, 2410},
                         {440, 1020, 2240}, {390, 1990, 2550}};

}  // namespace

std::vector<short> MakeSpeechLike(double seconds, double minDbfs, double maxDbfs, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t total = static_cast<std::size_t>(seconds * kRate);
    std::vector<short> out;
    out.reserve(total);
    while (out.size() < total) {
        // One speaker's phrase.
        const double baseF0 = uniform(85, 240);
        const double phraseSeconds = uniform(0.8, 4.0);
        std::vector<double> phrase;
        Resonator formants[3];
        Resonator fricative;
        double glottalPhase = 0, tilt = 0;
        Vowel from = kVowels[rng() % 10];
        double t = 0;
        while (t < phraseSeconds) {
            const Vowel to = kVowels[rng() % 10];
            const int syllable = static_cast<int>(uniform(0.10, 0.35) * kRate);
            const int onset = (rng() % 3 == 0) ? static_cast<int>(uniform(0.03, 0.10) * kRate) : 0;
            const double fricFreq = uniform(2500, 3700);
            fricative.Set(fricFreq, uniform(400, 1200));
            const double glide = uniform(-0.25, 0.25);
            for (int i = 0; i < onset; ++i)
                phrase.push_back(0.15 * fricative.Step(noise(rng)));
            for (int i = 0; i < syllable; ++i) {
                const double u = static_cast<double>(i) / syllable;
                const double declination = 1.0 - 0.15 * (t / phraseSeconds);
                const double f0 = baseF0 * declination * (1.0 + glide * u) * (1.0 + 0.01 * noise(rng));
                formants[0].Set(from.f1 + (to.f1 - from.f1) * u, 80);
                formants[1].Set(from.f2 + (to.f2 - from.f2) * u, 110);
                formants[2].Set(std::min(3800.0, from.f3 + (to.f3 - from.f3) * u), 160);
                glottalPhase += f0 / kRate;
                double source = 0;
                if (glottalPhase >= 1.0) {
                    glottalPhase -= 1.0;
                    source = 1.0;
                }
                // Spectral tilt of the glottal flow, breath noise on top.
                tilt = 0.9 * tilt + source;
                const double excitation = tilt + 0.02 * noise(rng);
                const double envelope = std::sin(kPi * u);
                const double v = formants[0].Step(excitation) + 0.5 * formants[1].Step(excitation) +
                                 0.25 * formants[2].Step(excitation);
                phrase.push_back(envelope * v);
            }
            from = to;
            t += static_cast<double>(syllable + onset) / kRate;
        }
        AppendAtLevel(out, phrase, uniform(minDbfs, maxDbfs));
        // A pause with a faint room noise.
        const int pause = static_cast<int>(uniform(0.15, 0.9) * kRate);
        for (int i = 0; i < pause; ++i)
            out.push_back(static_cast<short>(std::lround(3.0 * noise(rng))));
    }
    out.resize(total);
    return out;
}

std::vector<short> MakeMusicLike(double seconds, double minDbfs, double maxDbfs, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // Harmonic amplitudes of a few timbres: string, reed (odd), brass, soft flute, organ.
    const std::vector<std::vector<double>> timbres = {{1, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.12},
                                                      {1, 0.05, 0.5, 0.05, 0.3, 0.05, 0.2},
                                                      {1, 0.8, 0.6, 0.5, 0.35, 0.25, 0.15},
                                                      {1, 0.35, 0.12, 0.06},
                                                      {1, 0.7, 0.2, 0.5, 0.1, 0.3}};
    const int majorScale[] = {0, 2, 4, 5, 7, 9, 11};
    auto noteFreq = [](int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); };

    struct Note {
        double freq, amplitude, start, length;
        int timbre;
    };
    const std::size_t total = static_cast<std::size_t>(seconds * kRate);
    std::vector<short> out;
    out.reserve(total);
    while (out.size() < total) {
        // A section in one key, tempo and level.
        const double sectionSeconds = uniform(4, 12);
        const int key = 48 + static_cast<int>(rng() % 12);
        const double beat = 60.0 / uniform(60, 160);
        const int chordTimbre = static_cast<int>(rng() % timbres.size());
        const int melodyTimbre = static_cast<int>(rng() % timbres.size());
        std::vector<Note> notes;
        for (double at = 0; at < sectionSeconds; at += beat) {
            const int degree = static_cast<int>(rng() % 7);
            const int voices = 2 + static_cast<int>(rng() % 3);
            for (int v = 0; v < voices; ++v) {
                const int step = degree + 2 * v;
                const int midi = key + 12 * (step / 7) + majorScale[step % 7];
                notes.push_back({noteFreq(midi), 0.5, at, beat * uniform(0.8, 2.0), chordTimbre});
            }
            notes.push_back({noteFreq(key - 12 + majorScale[degree]), 0.7, at, beat, 0});
            for (double m = at; m < at + beat; m += beat / (1 + rng() % 3)) {
                const int step = static_cast<int>(rng() % 14);
                const int midi = key + 12 + 12 * (step / 7) + majorScale[step % 7];
                notes.push_back({noteFreq(midi), uniform(0.4, 0.9), m, beat * uniform(0.3, 1.0), melodyTimbre});
            }
        }
        std::vector<double> section(static_cast<std::size_t>(sectionSeconds * kRate), 0.0);
        for (const Note& n : notes) {
            const std::size_t from = static_cast<std::size_t>(n.start * kRate);
            const std::size_t length = static_cast<std::size_t>(n.length * kRate);
            const double vibratoRate = uniform(4.5, 6.5);
            const std::vector<double>& harmonics = timbres[static_cast<std::size_t>(n.timbre)];
            double phase = 0;
            for (std::size_t i = 0; i < length && from + i < section.size(); ++i) {
                const double time = static_cast<double>(i) / kRate;
                const double attack = std::min(1.0, time / 0.02);
                const double envelope = attack * std::exp(-1.5 * time) * (i + 400 < length ? 1.0 : (length - i) / 400.0);
                phase += n.freq * (1.0 + 0.004 * std::sin(2 * kPi * vibratoRate * time)) / kRate;
                double v = 0;
                for (std::size_t h = 0; h < harmonics.size(); ++h) {
                    if (n.freq * static_cast<double>(h + 1) < 3900)
                        v += harmonics[h] * std::sin(2 * kPi * phase * static_cast<double>(h + 1));
                }
                section[from + i] += n.amplitude * envelope * v;
            }
        }
        AppendAtLevel(out, section, uniform(minDbfs, maxDbfs));
    }
    out.resize(total);
    return out;
}

}  // namespace NyDspTest
