#pragma once

#include <cstdint>
#include <vector>

#include "Utils/IBasicInterface.h"

namespace NyDsp {

// Turns a table sample into the generator's output type.
class ISampleConvert : public Utils::IBasicInterface {
public:
    virtual int Convert(int value) const = 0;
};

// A table-lookup sine oscillator at 8000 Hz, stepped by a 16.16 fixed-point phase. freq is
// 300..3000 Hz and power -40..10 dB (0 dB: amplitude 16128 x sqrt 2); both are contract
// conditions. The first value is table entry 0 (phase 0).
template <class T>
class BasicFreqGenerator {
public:
    BasicFreqGenerator(int freq, int power, const ISampleConvert& conv, unsigned tableSize);
    virtual ~BasicFreqGenerator() = default;

    T NextValue();

private:
    unsigned m_sinTableSize;
    std::vector<T> m_table;
    std::uint32_t m_step;
    std::uint32_t m_phase;
};

extern template class BasicFreqGenerator<int>;

class LineFreqGenerator : public BasicFreqGenerator<int> {
public:
    LineFreqGenerator(int freq, int power, unsigned tableSize);

    class Conv : public ISampleConvert {
    public:
        int Convert(int value) const override { return value; }
    };
};

}  // namespace NyDsp
