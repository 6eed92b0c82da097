/*
 * Receives DTMF with eight fixed-point Goertzel filters. dtmf_rx cuts the input at the boundaries
 * of 102-sample blocks, and GoertzelProcess feeds every filter and the running block energy. At
 * each boundary AnalyzeGoetzelResult reads and resets the filters, asks DecideBlock for a digit,
 * and debounces it against the previous block and the current digit. Digits found collect in the
 * state's buffer and go to the callback at the end of each dtmf_rx call. dtmf_rx_init must run on
 * a state before the other calls.
 */
#include "NyDsp/span_dtmf.h"

#include <cmath>
#include <cstring>

#include "ESS/Assert.h"
#include "NyDsp/DtmfTables.h"

namespace NyDsp {

namespace {

// These are Q10 ratios. 6460 / 1024 ≈ 6.31, which is what TwistFromDb(8) gives; 2572 / 1024 ≈
// 2.51, which is TwistFromDb(4).
const int64_t kDefaultTwistLimit = 6460;
const int64_t kDefaultReverseTwistLimit = 2572;
const int32_t kDefaultThreshold = 10438;
// Every tone other than the strongest of its group must be 8 dB below it (Q10).
const int64_t kRelativePeakLimit = 6460;
// The two tones must carry most of the block's energy (83.868 in Q10, on the filters' scale).
const int64_t kToneToTotalEnergy = 85880;

// dB to a Q10 power ratio, at the receiver's precision.
int64_t TwistFromDb(int db)
{
    // Computes 10^(db/10) in Q10, truncated. For 8 dB this is 6.3096 × 1024, stored as 6460.
    const float exponent = static_cast<float>(db) / 10.0f;
    const float ratio = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
    return static_cast<int64_t>(ratio * 1024.0f);
}

int32_t ThresholdFromDb(int db)
{
    const float exponent = (static_cast<float>(db) - 3.14f) / 20.0f;
    const float ratio = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
    return static_cast<int32_t>(ratio * 2363411.25f);
}

int GoertzelProcess(dtmf_rx_state_t* s, const short* amp, int len)
{
    // n stops at the block boundary, so one pass never feeds two blocks.
    int n = DTMF_SAMPLES_PER_BLOCK - s->current_sample;
    if (len < n)
        n = len;
    for (int i = 0; i < 4; ++i) {
        GoertzelFilterUpdate(&s->row_filters[i], amp, n);
        GoertzelFilterUpdate(&s->col_filters[i], amp, n);
    }
    for (int i = 0; i < n; ++i) {
        // The energy uses the same >> 7 scaling as the filter input, so the share check in
        // DecideBlock compares like with like.
        const int32_t x = amp[i] >> 7;
        s->energy += x * x;
    }
    s->current_sample += n;
    // A current_sample of 0 tells dtmf_rx that a block has just been completed.
    if (s->current_sample == DTMF_SAMPLES_PER_BLOCK)
        s->current_sample = 0;
    return n;
}

int BestIndex(const int64_t (&energies)[4])
{
    // On a tie, the lower index wins.
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (energies[i] > energies[best])
            best = i;
    }
    return best;
}

bool OthersWellBelow(const int64_t (&energies)[4], int best)
{
    for (int i = 0; i < 4; ++i) {
        // Another tone fails when it exceeds the best tone divided by 6460/1024, that is, when it
        // is within 8 dB of the best.
        if (i != best && energies[i] * kRelativePeakLimit > energies[best] * 1024)
            return false;
    }
    return true;
}

char DecideBlock(const dtmf_rx_state_t* s, const int64_t (&rows)[4], const int64_t (&cols)[4], int64_t energy)
{
    const int bestRow = BestIndex(rows);
    const int bestCol = BestIndex(cols);
    const int64_t row = rows[bestRow];
    const int64_t col = cols[bestCol];
    // The strongest row and the strongest column must each reach the threshold.
    if (row < s->threshold || col < s->threshold)
        return 0;
    // For reverse twist, col must stay below row × limit / 1024. The next test bounds row by col
    // in the same way.
    if (!(col * 1024 < s->reverse_twist_limit * row))
        return 0;
    if (!(s->twist_limit * col > row * 1024))
        return 0;
    if (!OthersWellBelow(cols, bestCol) || !OthersWellBelow(rows, bestRow))
        return 0;
    // Without this, speech and music with two strong partials in the bands pass as digits.
    if (!(row + col > ((energy * kToneToTotalEnergy) >> 10)))
        return 0;
    // For example, bestRow 1 and bestCol 1 give '5'.
    return kDtmfDigitMap[bestRow * 4 + bestCol];
}

void AnalyzeGoetzelResult(dtmf_rx_state_t* s)
{
    int64_t rows[4];
    int64_t cols[4];
    for (int i = 0; i < 4; ++i) {
        // GoertzelFilterResult also resets each filter, so the next block starts from zero.
        rows[i] = GoertzelFilterResult(&s->row_filters[i]);
        cols[i] = GoertzelFilterResult(&s->col_filters[i]);
    }
    const int64_t energy = s->energy;
    s->energy = 0;

    char hit = DecideBlock(s, rows, cols, energy);
    // A new digit needs two blocks in a row with the same nonzero hit that differs from
    // current_digit. For example, from silence, '5' then '5' reports '5' at the second block. Two
    // blocks in a row that differ from current_digit, but not as a matching pair, clear it to 0. A
    // single odd block changes only previous_hit.
    if (hit != s->current_digit && s->previous_hit != s->current_digit) {
        if (hit == 0 || hit != s->previous_hit)
            hit = 0;
        if (hit != 0) {
            // Past 128 digits, the extra ones are counted and not stored. The buffer keeps its
            // terminating null.
            if (s->digit_count < DTMF_MAX_DIGITS) {
                s->digit_buffer[s->digit_count++] = hit;
                s->digit_buffer[s->digit_count] = 0;
            } else {
                ++s->dropped_digits;
            }
        }
        s->current_digit = hit;
    }
    // previous_hit takes the hit after the zeroing above, so a mismatched block is remembered as
    // 0.
    s->previous_hit = hit;
}

}  // namespace

GoertzelDescriptor MakeGoertzelDescriptor(float freq, int blockLength, int sampleRate)
{
    // The rounding steps are part of the result: the coefficients must not move by one.
    const float ratio = freq / static_cast<float>(sampleRate);
    const float w = static_cast<float>(2.0 * M_PI * static_cast<double>(ratio));
    const float c = static_cast<float>(std::cos(static_cast<double>(w)));
    GoertzelDescriptor d;
    // coeff holds 2·cos w in Q14, since 32766 ≈ 2 × 16383. For 697 Hz at 8000 Hz it is about
    // 27978.
    d.coeff = static_cast<int16_t>(c * 32766.0f);
    d.block_length = blockLength;
    return d;
}

void GoertzelFilterInit(GoertzelFilter* f, const GoertzelDescriptor* d)
{
    f->coeff = d->coeff;
    f->block_length = d->block_length;
    f->s0 = 0;
    f->s1 = 0;
    f->taken = 0;
}

int GoertzelFilterUpdate(GoertzelFilter* f, const short* amp, int count)
{
    int k = f->block_length - f->taken;
    if (count < k)
        k = count;
    for (int i = 0; i < k; ++i) {
        // This is the recurrence s = 2cos w · s1 − s0 + x. The input is shifted by 7, so ±32768
        // becomes ±256, and the new state is truncated to int16 at each step.
        const int32_t v = ((f->s1 * f->coeff) >> 14) + (amp[i] >> 7) - f->s0;
        f->s0 = f->s1;
        f->s1 = static_cast<int16_t>(v);
    }
    f->taken += k;
    return k;
}

int32_t GoertzelFilterResult(GoertzelFilter* f)
{
    // Runs one more step with zero input, then computes v² + s1² − 2cos w · v · s1 and doubles it.
    // Each int32 cast makes an intermediate wrap at 32 bits.
    const int16_t v = static_cast<int16_t>(((f->s1 * f->coeff) >> 14) - f->s0);
    // 32-bit arithmetic that wraps like the fixed-point original instead of overflowing.
    const int64_t s1 = f->s1;
    const int64_t inner = static_cast<int32_t>(s1 - ((v * f->coeff) >> 14));
    const int32_t sum = static_cast<int32_t>(static_cast<int64_t>(v) * v + static_cast<int32_t>(s1 * inner));
    const int32_t energy = static_cast<int32_t>(2 * static_cast<int64_t>(sum));
    f->s0 = 0;
    f->s1 = 0;
    f->taken = 0;
    return energy;
}

dtmf_rx_state_t* dtmf_rx_init(dtmf_rx_state_t* s, dtmf_rx_digits_fn callback, void* user, int sampleRate)
{
    // The table must hold exactly four column and four row frequencies.
    ESS_ASSERT(s->table.IsValid());
    s->on_digits = callback;
    s->on_digits_user = user;
    s->twist_limit = kDefaultTwistLimit;
    s->reverse_twist_limit = kDefaultReverseTwistLimit;
    s->threshold = kDefaultThreshold;
    s->previous_hit = 0;
    s->current_digit = 0;
    for (int i = 0; i < 4; ++i) {
        // The row filters come from table.rows and the column filters from table.cols, all over
        // 102-sample blocks at sampleRate.
        const GoertzelDescriptor row = MakeGoertzelDescriptor(s->table.rows[i], DTMF_SAMPLES_PER_BLOCK, sampleRate);
        const GoertzelDescriptor col = MakeGoertzelDescriptor(s->table.cols[i], DTMF_SAMPLES_PER_BLOCK, sampleRate);
        GoertzelFilterInit(&s->row_filters[i], &row);
        GoertzelFilterInit(&s->col_filters[i], &col);
    }
    s->energy = 0;
    s->current_sample = 0;
    s->dropped_digits = 0;
    s->digit_count = 0;
    s->digit_buffer[0] = 0;
    return s;
}

void dtmf_rx_set_params(dtmf_rx_state_t* s, int twistDb, int reverseTwistDb, int thresholdDb)
{
    // Negative values leave the current limit, as does a threshold of -99 dB or below.
    if (twistDb >= 0)
        s->twist_limit = TwistFromDb(twistDb);
    if (reverseTwistDb >= 0)
        s->reverse_twist_limit = TwistFromDb(reverseTwistDb);
    if (thresholdDb > -99)
        s->threshold = ThresholdFromDb(thresholdDb);
}

int dtmf_rx(dtmf_rx_state_t* s, const short* amp, int len)
{
    ESS_ASSERT(len >= 0);
    if (len == 0)
        return 0;
    int processed = 0;
    do {
        processed += GoertzelProcess(s, amp + processed, len - processed);
        // A nonzero current_sample means the input ran out inside a block. For example, with
        // current_sample at 90 and len at 30, 12 samples finish the block and are analysed, then
        // 18 start the next one and the loop stops.
        if (s->current_sample != 0)
            break;
        AnalyzeGoetzelResult(s);
    } while (processed < len);

    // The callback receives every digit stored since the buffer was last cleared. With no callback
    // the digits stay, and once 128 are stored further ones are counted as dropped.
    if (s->digit_count > 0 && s->on_digits != nullptr) {
        s->on_digits(s->on_digits_user, s->digit_buffer, s->digit_count);
        s->digit_buffer[0] = 0;
        s->digit_count = 0;
    }
    return 0;
}

}  // namespace NyDsp
