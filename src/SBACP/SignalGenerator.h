// Calibrated test signals written frame by frame (white and pink noise, tone, dual tone, sweep,
// alternating impulses), gated by a repeating on/off pattern. Levels in dB, clamped to -120..0;
// 0 dB is a peak of 32768 for the periodic signals and about a full-scale sine's RMS for the
// noises. The output replaces the frame; it never mixes. No allocation after Create.
#pragma once

#include <stdint.h>

class C_SignalGenerator {
public:
    enum Kind { kNone = 0, kWhite = 1, kPink = 2, kTone = 3, kDualTone = 4, kSweep = 5, kImpulses = 6 };

    void Create(int32_t rate, int32_t n);
    // Kind none, pattern back to always on; signal parameters stay.
    void Reset();

    void SetWhite(float levelDb, float onMs, float offMs);
    void SetPink(float levelDb, float onMs, float offMs);
    void SetTone(float levelDb, float freqHz, float onMs, float offMs);
    void SetDualTone(float level1Db, float level2Db, float freq1Hz, float freq2Hz, float onMs, float offMs);
    void SetSweep(float levelDb, float startHz, float endHz, float durationS, bool logarithmic, float onMs,
                  float offMs);
    // Leaves the on/off pattern as it is.
    void SetImpulses(float levelDb, float periodMs);

    // Writes n samples into frame.
    void Generate(float* frame);

    int32_t GetKind() const { return m_kind; }
    bool IsOn() const { return m_on; }
    int32_t GetOnFrames() const { return m_onFrames; }
    int32_t GetOffFrames() const { return m_offFrames; }
    int32_t GetImpulsePeriod() const { return m_impPeriod; }

private:
    void SelectKind(int32_t kind);
    void SetPattern(float onMs, float offMs);

    int32_t m_n;
    // White noise.
    float m_whiteAmp;
    uint16_t m_whiteState;
    // Pink noise.
    float m_pinkAmp;
    uint16_t m_pinkState;
    float m_b[7];
    // Tone.
    float m_toneAmp, m_toneInc, m_tonePhase;
    // Dual tone.
    float m_dualAmp1, m_dualAmp2, m_dualInc1, m_dualInc2, m_dualPhase1, m_dualPhase2;
    // Sweep.
    float m_sweepAmp, m_sweepInc, m_sweepPhase, m_sweepStartInc, m_sweepEndInc;
    int32_t m_sweepLength;
    bool m_sweepLog;
    // Impulses.
    float m_impAmp;
    int32_t m_impPeriod, m_impCounter;
    // On/off pattern.
    float m_frameMs;
    int32_t m_onFrames, m_offFrames;
    bool m_on;
    int32_t m_patternCounter;

    int32_t m_kind;
    int32_t m_rate;
};
