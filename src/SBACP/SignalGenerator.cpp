/*
 * Produces test signals one frame of m_n samples at a time, for as long as the caller keeps asking
 * for frames. Create must run first. Each Set call then selects a kind, sets its amplitude and any
 * frequencies, and usually sets the on/off pattern. SelectKind clears a kind's running state only
 * when the kind changes. Generate first advances the pattern counter and then either zeroes the
 * frame or overwrites it with the selected signal. Phases, noise states and the impulse counter
 * carry over between calls, so a signal continues without a break from one frame to the next, and
 * they hold still during off frames.
 */
#include "SBACP/SignalGenerator.h"

#include <math.h>
#include <string.h>

namespace {

const float kTwoPi = 6.2831855f;

// Settings come from typed-in numbers: anything not a number counts as the lowest value.
float ClampLevel(float db)
{
    // A NaN fails both comparisons and so becomes -120. For example, 5 gives 0, -30 stays -30 and
    // -200 gives -120.
    return db > 0 ? 0 : (db >= -120 ? db : -120);
}

// Frames from a time in ms, rounded; out-of-range and invalid times stay within int32.
int32_t RoundFrames(float frames)
{
    // Negative values and NaN both fail this test and give 0 frames.
    if (!(frames >= 0))
        return 0;
    // Very large values and +inf are capped here so that the cast below stays within int32.
    if (frames > 1e9f)
        return 1000000000;
    // Rounds half up, so 2.5 frames becomes 3.
    return (int32_t)floorf(frames + 0.5f);
}

float Amplitude(float db)
{
    // 0 dB gives a peak of 32768, and -6 dB gives about 16423.
    return powf(10.0f, ClampLevel(db) / 20.0f) * 32768.0f;
}

// One step of the 16-bit noise recurrence; the product wraps in unsigned arithmetic.
inline int16_t NextNoise(uint16_t& state)
{
    // A linear congruential step modulo 65536. The cast reinterprets the state as a sample in
    // -32768..32767. Starting from state 0, the first sample is 15467.
    state = (uint16_t)(state * 31321u + 15467u);
    return (int16_t)state;
}

inline float WrapPhase(float phase)
{
    // A single subtraction is enough because Increment never returns more than pi, so the phase
    // can never pass 4 pi.
    return phase > kTwoPi ? phase - kTwoPi : phase;
}

} // namespace

void C_SignalGenerator::Create(int32_t rate, int32_t n)
{
    // Zeroing every member leaves the kind at kNone, so Generate outputs silence until a Set call
    // is made.
    memset(this, 0, sizeof(*this));
    m_rate = rate;
    m_n = n;
    // Frame duration in ms, used by SetPattern. For example, n = 160 at 16000 Hz gives 10 ms.
    m_frameMs = (float)n * 1000.0f / (float)rate;
    m_onFrames = 1;
    // With zero off frames, Generate never advances the pattern, so the output is always on.
    m_offFrames = 0;
    m_on = true;
}

void C_SignalGenerator::Reset()
{
    // The amplitudes stay, but because the kind is now kNone, the next Set call of any kind goes
    // through the state clearing in SelectKind.
    m_kind = kNone;
    m_onFrames = 1;
    m_offFrames = 0;
    m_on = true;
    m_patternCounter = 0;
}

void C_SignalGenerator::SelectKind(int32_t kind)
{
    // When the kind is unchanged, only the parameters change. A running tone therefore keeps its
    // phase and a noise keeps its sequence.
    if (kind == m_kind)
        return;
    switch (kind) {
    case kWhite: m_whiteAmp = 0; m_whiteState = 0; break;
    case kPink:
        m_pinkAmp = 0;
        m_pinkState = 0;
        memset(m_b, 0, sizeof(m_b));
        break;
    case kTone: m_toneAmp = m_toneInc = m_tonePhase = 0; break;
    case kDualTone: m_dualAmp1 = m_dualAmp2 = m_dualInc1 = m_dualInc2 = m_dualPhase1 = m_dualPhase2 = 0; break;
    case kSweep: m_sweepAmp = m_sweepInc = m_sweepPhase = m_sweepStartInc = m_sweepEndInc = 0; break;
    case kImpulses: m_impAmp = 0; m_impCounter = 0; break;
    default: break;
    }
    m_kind = kind;
}

void C_SignalGenerator::SetPattern(float onMs, float offMs)
{
    // For example, an onMs of 500 with 10 ms frames gives 50 frames.
    int32_t on = RoundFrames(onMs / m_frameMs);
    int32_t off = RoundFrames(offMs / m_frameMs);
    // The on part is always at least one frame. An off part that rounds to less than one frame
    // becomes 0, which means the signal stays on continuously.
    m_onFrames = on < 1 ? 1 : on;
    m_offFrames = off < 1 ? 0 : off;
}

void C_SignalGenerator::SetWhite(float levelDb, float onMs, float offMs)
{
    SelectKind(kWhite);
    // Unlike the periodic kinds, this factor scales raw 16-bit noise samples rather than a peak of
    // 32768.
    m_whiteAmp = powf(10.0f, ClampLevel(levelDb) / 20.0f) * 1.226f;
    SetPattern(onMs, offMs);
}

void C_SignalGenerator::SetPink(float levelDb, float onMs, float offMs)
{
    SelectKind(kPink);
    m_pinkAmp = powf(10.0f, ClampLevel(levelDb) / 20.0f) * 0.3976404f;
    SetPattern(onMs, offMs);
}

// Returns the phase step per sample in radians. The frequency is clamped to Nyquist, which keeps
// the step at or below pi. NaN, or anything below lo, becomes lo. For example, 1000 Hz at 16000 Hz
// gives about 0.3927 rad.
static float Increment(float freq, int32_t rate, float lo)
{
    const float nyquist = (float)rate / 2;
    if (freq > nyquist)
        freq = nyquist;
    if (!(freq >= lo))
        freq = lo;
    return freq / (float)rate * kTwoPi;
}

void C_SignalGenerator::SetTone(float levelDb, float freqHz, float onMs, float offMs)
{
    SelectKind(kTone);
    m_toneAmp = Amplitude(levelDb);
    m_toneInc = Increment(freqHz, m_rate, 0);
    SetPattern(onMs, offMs);
}

void C_SignalGenerator::SetDualTone(float level1Db, float level2Db, float freq1Hz, float freq2Hz, float onMs,
                                    float offMs)
{
    SelectKind(kDualTone);
    m_dualAmp1 = Amplitude(level1Db);
    m_dualAmp2 = Amplitude(level2Db);
    m_dualInc1 = Increment(freq1Hz, m_rate, 0);
    m_dualInc2 = Increment(freq2Hz, m_rate, 0);
    SetPattern(onMs, offMs);
}

void C_SignalGenerator::SetSweep(float levelDb, float startHz, float endHz, float durationS, bool logarithmic,
                                 float onMs, float offMs)
{
    SelectKind(kSweep);
    m_sweepAmp = Amplitude(levelDb);
    // The start frequency is at least 1 Hz, so the start increment is positive and the log ratio
    // in Generate stays defined.
    m_sweepStartInc = Increment(startHz, m_rate, 1);
    // An end that is not a number gives a steady tone at the start, as an end below it does.
    float end = endHz > (float)m_rate / 2 ? (float)m_rate / 2 : (endHz == endHz ? endHz : 0.0f);
    m_sweepEndInc = end / (float)m_rate * kTwoPi;
    m_sweepInc = m_sweepStartInc;
    // The duration is clamped to 1..100000 s, and NaN becomes 1. For example, 5 s at 16000 Hz
    // gives m_sweepLength = 80000 samples.
    const float seconds = durationS > 1 ? (durationS < 100000 ? durationS : 100000) : 1;
    m_sweepLength = (int32_t)((float)m_rate * seconds);
    m_sweepLog = logarithmic;
    SetPattern(onMs, offMs);
}

void C_SignalGenerator::SetImpulses(float levelDb, float periodMs)
{
    SelectKind(kImpulses);
    m_impAmp = Amplitude(levelDb);
    // The period is converted to whole frames. For example, 1000 ms at 16000 Hz with n = 160 gives
    // 100 frames.
    int32_t period = RoundFrames(periodMs * 0.001f * (float)m_rate / (float)m_n);
    m_impPeriod = period < 1 ? 1 : period;
}

void C_SignalGenerator::Generate(float* frame)
{
    // The state is captured before the pattern steps, so the frame that switches the signal off is
    // still produced. Example with 3 on and 2 off: calls 1 to 3 output, call 3 turns the signal
    // off, calls 4 and 5 are silent, call 5 turns it back on, and call 6 outputs.
    const bool wasOn = m_on;
    if (m_on) {
        if (m_offFrames > 0 && ++m_patternCounter >= m_onFrames) {
            m_on = false;
            m_patternCounter = 0;
        }
    } else if (++m_patternCounter >= m_offFrames) {
        m_on = true;
        m_patternCounter = 0;
    }
    const int32_t n = m_n;
    // Off frames return here before any signal state advances. A kind of kNone or an unknown value
    // also gives silence.
    if (!wasOn || m_kind < kWhite || m_kind > kImpulses) {
        memset(frame, 0, sizeof(float) * n);
        return;
    }
    switch (m_kind) {
    case kWhite:
        for (int32_t i = 0; i < n; ++i)
            frame[i] = m_whiteAmp * (float)NextNoise(m_whiteState);
        break;
    case kPink:
        // Six one-pole sections plus a direct term and b[6] are summed. b[6] is written after the
        // sum, so each output uses the previous sample's noise for that term.
        for (int32_t i = 0; i < n; ++i) {
            float w = (float)NextNoise(m_pinkState);
            float* b = m_b;
            b[0] = 0.99886f * b[0] + 0.0555179f * w;
            b[1] = 0.99332f * b[1] + 0.0750759f * w;
            b[2] = 0.969f * b[2] + 0.153852f * w;
            b[3] = 0.8665f * b[3] + 0.3104856f * w;
            b[4] = 0.55f * b[4] + 0.5329522f * w;
            b[5] = -0.7616f * b[5] - 0.016898f * w;
            frame[i] = m_pinkAmp * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w);
            b[6] = 0.115926f * w;
        }
        break;
    case kTone:
        for (int32_t i = 0; i < n; ++i) {
            // The phase advances before the sine, so the first sample is sin(inc) rather than
            // sin(0).
            m_tonePhase += m_toneInc;
            frame[i] = sinf(m_tonePhase) * m_toneAmp;
            m_tonePhase = WrapPhase(m_tonePhase);
        }
        break;
    case kDualTone:
        for (int32_t i = 0; i < n; ++i) {
            m_dualPhase1 += m_dualInc1;
            m_dualPhase2 += m_dualInc2;
            frame[i] = sinf(m_dualPhase2) * m_dualAmp2 + sinf(m_dualPhase1) * m_dualAmp1;
            m_dualPhase1 = WrapPhase(m_dualPhase1);
            m_dualPhase2 = WrapPhase(m_dualPhase2);
        }
        break;
    case kSweep: {
        float step;
        if (m_sweepLog) {
            // Log sweep: the per-frame ratio is (end/start)^(1/frames), and it is spread evenly
            // over the frame's samples using the current increment. The increment therefore grows
            // geometrically from frame to frame. For example, 100 to 1000 Hz over 10 s at 16000 Hz
            // with n = 160 gives 1000 frames and a ratio of about 1.0023.
            int32_t frames = m_sweepLength / n;
            float ratio = (m_sweepStartInc > 0 && m_sweepEndInc > 0 && frames > 0)
                              ? powf(10.0f, log10f(m_sweepEndInc / m_sweepStartInc) / (float)frames)
                              : 1.0f;
            step = (ratio - 1) * m_sweepInc / (float)n;
        } else {
            // Linear sweep: the whole increment span is divided over m_sweepLength samples.
            step = (m_sweepEndInc - m_sweepStartInc) / (float)m_sweepLength;
        }
        for (int32_t i = 0; i < n; ++i) {
            m_sweepPhase += m_sweepInc;
            frame[i] = sinf(m_sweepPhase) * m_sweepAmp;
            m_sweepPhase = WrapPhase(m_sweepPhase);
            m_sweepInc += step;
            // Reaching the end restarts the sweep from the start, so it repeats. An end below the
            // start makes this fire on every sample, which gives a steady tone.
            if (m_sweepInc >= m_sweepEndInc)
                m_sweepInc = m_sweepStartInc;
        }
        break;
    }
    case kImpulses:
        memset(frame, 0, sizeof(float) * n);
        // Impulses alternate in polarity, one every m_impPeriod frames, always at sample 0. With a
        // period of 1, the first frame is positive, the next is negative and the counter restarts.
        if (++m_impCounter == m_impPeriod) {
            frame[0] = m_impAmp;
        } else if (m_impCounter == 2 * m_impPeriod) {
            frame[0] = -m_impAmp;
            m_impCounter = 0;
        }
        break;
    default: break;
    }
}
