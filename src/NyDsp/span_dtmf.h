#pragma once

// Fixed-point Goertzel DTMF receiver: eight tone filters over blocks of 102 samples, one decision
// per block, debounced over consecutive blocks. C style; the state is owned by the caller.

#include <cstdint>
#include <vector>

namespace NyDsp {

inline constexpr int DTMF_SAMPLES_PER_BLOCK = 102;
inline constexpr int DTMF_MAX_DIGITS = 128;

// Frequencies the filters are built from, in Hz: the four columns, then the four rows.
struct DtmfFreqTable {
    std::vector<float> cols;
    std::vector<float> rows;

    bool IsValid() const { return cols.size() == 4 && rows.size() == 4; }
};

struct GoertzelDescriptor {
    int16_t coeff;  // Q14
    int32_t block_length;
};

struct GoertzelFilter {
    int16_t s0;  // older state
    int16_t s1;  // newer state
    int16_t coeff;
    int32_t block_length;
    int32_t taken;
};

typedef void (*dtmf_rx_digits_fn)(void* user, const char* digits, int count);

struct dtmf_rx_state_t {
    dtmf_rx_digits_fn on_digits;
    void* on_digits_user;
    int64_t twist_limit;          // Q10: how far the row energy may exceed the column energy
    int64_t reverse_twist_limit;  // Q10: how far the column energy may exceed the row energy
    int32_t threshold;            // minimum energy of the strongest row and column
    GoertzelFilter row_filters[4];
    GoertzelFilter col_filters[4];
    int32_t energy;  // sum of the squared filter inputs of the running block
    char previous_hit;
    char current_digit;
    int current_sample;
    int dropped_digits;
    int digit_count;
    char digit_buffer[DTMF_MAX_DIGITS + 1];
    DtmfFreqTable table;
};

// s->table must be filled; returns s.
dtmf_rx_state_t* dtmf_rx_init(dtmf_rx_state_t* s, dtmf_rx_digits_fn callback, void* user, int sampleRate);
// A negative twist or reverse twist, or a threshold of -99 dB or below, keeps that limit.
void dtmf_rx_set_params(dtmf_rx_state_t* s, int twistDb, int reverseTwistDb, int thresholdDb);
// Processes len >= 0 samples and hands the digits found to the callback; always 0.
int dtmf_rx(dtmf_rx_state_t* s, const short* amp, int len);

GoertzelDescriptor MakeGoertzelDescriptor(float freq, int blockLength, int sampleRate);
void GoertzelFilterInit(GoertzelFilter* f, const GoertzelDescriptor* d);
// Returns the samples taken: at most what is left of the filter's block.
int GoertzelFilterUpdate(GoertzelFilter* f, const short* amp, int count);
// The block's energy; resets the filter.
int32_t GoertzelFilterResult(GoertzelFilter* f);

}  // namespace NyDsp
