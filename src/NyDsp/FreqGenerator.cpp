/*
 * Builds a sine table scaled to the requested power and walks it with a step that gives the
 * requested frequency at 8000 samples per second. The constructor fills the table through the
 * converter and fixes a 16.16 step. NextValue then reads the entry at the current phase, rounding
 * to the nearest entry, and advances the phase.
 */
#include "NyDsp/FreqGenerator.h"

#include <cmath>

#include "ESS/Assert.h"

namespace NyDsp {

namespace {

const double kOutputRate = 8000.0;

void ValidateParams(int freq, int power)
{
    ESS_ASSERT(freq >= 300 && freq <= 3000);
    ESS_ASSERT(power >= -40 && power <= 10);
}

}  // namespace

template <class T>
BasicFreqGenerator<T>::BasicFreqGenerator(int freq, int power, const ISampleConvert& conv, unsigned tableSize)
    : m_sinTableSize(tableSize), m_step(0), m_phase(0)
{
    ValidateParams(freq, power);
    // Single and double precision steps as the tones were always made: the samples must not move.
    const float exponent = static_cast<float>(power * 0.05);
    const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
    const float amplitude = gain * 16128.0f * 1.4142135f;
    const float w = 6.283184f / static_cast<float>(tableSize);
    m_table.reserve(tableSize);
    for (unsigned i = 0; i < tableSize; ++i) {
        const float angle = static_cast<float>(i) * w;
        const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
        m_table.push_back(static_cast<T>(conv.Convert(static_cast<int>(s * amplitude))));
    }

    // step = tableSize * freq / 8000. For 512 entries at 697 Hz this is 44.608, stored as 44 << 16
    // | 39845.
    const double step = tableSize / (kOutputRate / freq);
    ESS_ASSERT((step > 1) && (step < m_sinTableSize));
    const double whole = std::floor(step);
    m_step = (static_cast<std::uint32_t>(whole) << 16) | static_cast<std::uint32_t>((step - whole) * 65536.0);
}

template <class T>
T BasicFreqGenerator<T>::NextValue()
{
    unsigned index = m_phase >> 16;
    // A fraction above one half moves to the next entry, and exactly one half stays. Rounding up
    // past the last entry lands on entry 0.
    if ((m_phase & 0xFFFF) > 0x8000)
        ++index;
    if (index == m_sinTableSize)
        index = 0;
    m_phase += m_step;
    // The phase's integer part stays below the table size, so the index above never exceeds it.
    if ((m_phase >> 16) >= m_sinTableSize)
        m_phase -= m_sinTableSize << 16;
    return m_table[index];
}

// Instantiates the int version that the header declares extern.
template class BasicFreqGenerator<int>;

// Conv is used only while the table is filled, so a temporary is enough here.
LineFreqGenerator::LineFreqGenerator(int freq, int power, unsigned tableSize)
    : BasicFreqGenerator<int>(freq, power, Conv(), tableSize)
{
}

}  // namespace NyDsp
