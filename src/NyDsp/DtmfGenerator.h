#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "ESS/Exception.h"

namespace NyDsp {

struct DtmfGeneratorProfile {
    int power = -28;       // dB of each of the two tones, -40..10
    int toneMs = 180;      // tone per digit, more than 70
    int pauseMs = 40;      // silence after each digit, more than 25
    bool special = false;  // the special frequencies on the same key layout

    bool IsValid() const { return toneMs > 70 && pauseMs > 25 && power < 11; }
};

// A digit string with a character outside "0123456789*#ABCD".
class BadDtmfDigits : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// Turns DTMF digits into 16-bit samples at 8000 Hz: per digit toneMs of two sines (column and row
// tone, each starting at phase 0), then pauseMs of silence. Digits wait as characters; the tones of
// a digit are made when it starts, so a long string costs one byte per digit. Not locked: the owner
// serialises calls.
class DtmfGenerator {
public:
    // The profile must be valid (a contract condition).
    explicit DtmfGenerator(const DtmfGeneratorProfile& profile);
    ~DtmfGenerator();
    DtmfGenerator(const DtmfGenerator&) = delete;
    DtmfGenerator& operator=(const DtmfGenerator&) = delete;

    // Queues the digits behind those still playing. A string with any other character raises
    // BadDtmfDigits and queues nothing.
    void Add(const std::string& digits);

    // Requires SamplesLeft() > 0.
    int NextSample();

    // Tone and pause samples of every queued digit; 0 when nothing is queued.
    std::int64_t SamplesLeft() const;

    class Gen;

private:
    std::int64_t SamplesPerDigit() const;

    DtmfGeneratorProfile m_profile;
    std::unique_ptr<Gen> m_current;
    std::deque<char> m_waiting;
};

}  // namespace NyDsp
