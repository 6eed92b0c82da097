/*
 * Plays queued DTMF digits sample by sample. Add checks a whole string against the key map before
 * it queues the characters. NextSample builds a Gen for the front digit only when it is needed,
 * takes its tone samples and then its pause samples, and drops the Gen once nothing is left, so
 * the following call starts the next digit. SamplesLeft adds the live Gen's remainder to a fixed
 * count for each waiting digit.
 */
#include "NyDsp/DtmfGenerator.h"

#include <cstring>
#include <string>
#include <vector>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "NyDsp/DtmfTables.h"
#include "NyDsp/FreqGenerator.h"

namespace NyDsp {

namespace {

// The length of the sine table given to both tone generators of a digit.
const unsigned kSinTableSize = 512;
const int kSamplesPerMs = 8;
// Bound for the sum of the two tones: ±32256, below the 16-bit limit.
const int kClampLimit = 0x7E00;

struct DtmfPos {
    int row;
    int col;
    bool special;
};

// Finds a key's row and column in kDtmfDigitMap. '5' is at index 5, which gives row 1 and column
// 1, or 770 Hz and 1336 Hz in the standard table. A 0 digit is refused because strchr would match
// the map's terminator.
DtmfPos FindDigit(char digit, bool special)
{
    const char* p = std::strchr(kDtmfDigitMap, digit);
    ESS_ASSERT(digit != 0 && p != nullptr);
    const int index = static_cast<int>(p - kDtmfDigitMap);
    return DtmfPos{index / kDtmfKeyCols, index % kDtmfKeyCols, special};
}

}  // namespace

class DtmfGenerator::Gen {
public:
    // With the default profile, 180 ms of tone is 1440 samples and 40 ms of pause is 320.
    Gen(const DtmfPos& pos, const DtmfGeneratorProfile& profile)
        : m_column(DtmfTones(pos.special).cols[pos.col], profile.power, kSinTableSize),
          m_row(DtmfTones(pos.special).rows[pos.row], profile.power, kSinTableSize),
          m_toneLeft(profile.toneMs * kSamplesPerMs),
          m_pauseLeft(profile.pauseMs * kSamplesPerMs)
    {
        ESS_ASSERT(profile.IsValid());
    }

    int Next()
    {
        if (m_toneLeft >= 1) {
            --m_toneLeft;
            // Both oscillators advance on every tone sample. The sum is clamped because two peaks
            // in phase could exceed kClampLimit.
            int v = m_column.NextValue() + m_row.NextValue();
            if (v > kClampLimit)
                v = kClampLimit;
            if (v < -kClampLimit)
                v = -kClampLimit;
            return v;
        }
        if (m_pauseLeft >= 1) {
            --m_pauseLeft;
            return 0;
        }
        ESS_HALT("No samples");
        return 0;
    }

    int Left() const { return m_toneLeft + m_pauseLeft; }

private:
    LineFreqGenerator m_column;
    LineFreqGenerator m_row;
    int m_toneLeft;
    int m_pauseLeft;
};

DtmfGenerator::DtmfGenerator(const DtmfGeneratorProfile& profile) : m_profile(profile)
{
    ESS_ASSERT(m_profile.IsValid());
}

DtmfGenerator::~DtmfGenerator() = default;

void DtmfGenerator::Add(const std::string& digits)
{
    // The length argument leaves out the map's terminating null, so a '\0' inside digits is also
    // bad. The check runs before any insert, so a refused string queues nothing.
    const std::string::size_type bad = digits.find_first_not_of(kDtmfDigitMap, 0, sizeof(kDtmfDigitMap) - 1);
    if (bad != std::string::npos)
        ESS_THROW(BadDtmfDigits, "Bad DTMF digit (code " + std::to_string(static_cast<unsigned char>(digits[bad])) +
                                     ") at position " + std::to_string(bad));
    m_waiting.insert(m_waiting.end(), digits.begin(), digits.end());
}

int DtmfGenerator::NextSample()
{
    if (!m_current) {
        ESS_ASSERT(!m_waiting.empty());
        m_current = std::make_unique<Gen>(FindDigit(m_waiting.front(), m_profile.special), m_profile);
        m_waiting.pop_front();
    }
    const int v = m_current->Next();
    // Dropping the finished Gen here keeps SamplesLeft exact and makes the next call take the next
    // waiting digit.
    if (m_current->Left() == 0)
        m_current.reset();
    return v;
}

std::int64_t DtmfGenerator::SamplesLeft() const
{
    const std::int64_t current = m_current ? m_current->Left() : 0;
    // Waiting digits have not started yet, so each counts in full: 1760 samples with the default
    // profile.
    return current + static_cast<std::int64_t>(m_waiting.size()) * SamplesPerDigit();
}

std::int64_t DtmfGenerator::SamplesPerDigit() const
{
    return static_cast<std::int64_t>(m_profile.toneMs + m_profile.pauseMs) * kSamplesPerMs;
}

}  // namespace NyDsp
