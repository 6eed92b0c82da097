// Tone checks for the stream tests: level, frequency by zero crossings, tone-to-rest ratio by
// Goertzel, silent stretches, and reading the 16-bit PCM of a WAV file.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace StreamTest {

using Samples = std::vector<std::int16_t>;

// RMS in dB relative to full scale (a full-scale square wave is 0 dB, a full-scale sine -3 dB).
inline double RmsDb(const Samples& s, std::size_t from = 0, std::size_t count = ~std::size_t{0})
{
    std::size_t end = count == ~std::size_t{0} || from + count > s.size() ? s.size() : from + count;
    if (end <= from)
        return -200;
    double sum = 0;
    for (std::size_t i = from; i < end; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    double rms = std::sqrt(sum / static_cast<double>(end - from));
    return rms > 0 ? 20 * std::log10(rms / 32768.0) : -200;
}

// Frequency from the spacing of the first and last rising zero crossing.
inline double ZeroCrossingHz(const Samples& s, unsigned rate)
{
    std::ptrdiff_t first = -1, last = -1;
    unsigned crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0)
                first = static_cast<std::ptrdiff_t>(i);
            last = static_cast<std::ptrdiff_t>(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

// Power at one frequency (Goertzel), normalised so that a sine of amplitude A gives A^2/4.
inline double GoertzelPower(const Samples& s, double freq, unsigned rate)
{
    double coeff = 2 * std::cos(2 * M_PI * freq / rate);
    double q1 = 0, q2 = 0;
    for (std::int16_t v : s) {
        double q0 = coeff * q1 - q2 + v;
        q2 = q1;
        q1 = q0;
    }
    double power = q1 * q1 + q2 * q2 - coeff * q1 * q2;
    double n = static_cast<double>(s.size());
    return power / (n * n);
}

// Share (0..1) of the signal's power that lies at freq.
inline double ToneShare(const Samples& s, double freq, unsigned rate)
{
    double total = 0;
    for (std::int16_t v : s)
        total += static_cast<double>(v) * v;
    total /= static_cast<double>(s.size());
    // A sine of amplitude A: mean square A^2/2, Goertzel A^2/4.
    return total > 0 ? 2 * GoertzelPower(s, freq, rate) / total : 0;
}

// Longest run of blocks of `block` samples whose RMS is below floorDb.
inline std::size_t LongestQuietRun(const Samples& s, std::size_t block, double floorDb)
{
    std::size_t longest = 0, run = 0;
    for (std::size_t at = 0; at + block <= s.size(); at += block) {
        if (RmsDb(s, at, block) < floorDb) {
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    return longest;
}

struct Wav {
    unsigned rate = 0;
    unsigned channels = 0;
    Samples samples;    // interleaved
};

// 16-bit PCM WAV (chunks walked, a data chunk with a bogus size is read to the end of the file).
inline std::optional<Wav> ReadWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    auto le16 = [&](std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
    auto le32 = [&](std::size_t at) { return static_cast<std::size_t>(le16(at) | le16(at + 2) << 16); };
    Wav wav;
    unsigned bits = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        std::size_t size = le32(at + 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && at + 24 <= b.size()) {
            wav.channels = le16(at + 10);
            wav.rate = static_cast<unsigned>(le32(at + 12));
            bits = le16(at + 22);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            std::size_t begin = at + 8;
            std::size_t end = size && begin + size <= b.size() ? begin + size : b.size();
            for (std::size_t i = begin; i + 1 < end; i += 2)
                wav.samples.push_back(static_cast<std::int16_t>(le16(i)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (bits != 16 || wav.rate == 0)
        return std::nullopt;
    return wav;
}

// Sine of the given peak (dBFS), count samples from phase offset.
inline Samples Tone(double freq, unsigned rate, double peakDb, std::size_t count, std::size_t offset = 0)
{
    Samples out(count);
    double amp = 32767.0 * std::pow(10.0, peakDb / 20);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(amp * std::sin(2 * M_PI * freq * double(i + offset) / rate)));
    return out;
}

} // namespace StreamTest
