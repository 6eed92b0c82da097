/*
 * Runs one played frame through the speaker path and keeps the state that the echo side reads
 * back. C_RxPath::Process high-passes the input into a look-ahead buffer and measures a filtered
 * level that drives C_RxNoiseEstimator and the activity hold. It passes the requested loss gain
 * through C_RunningMin and sizes a limiter gain from C_PeakMeter. It then ramps the output gain
 * over the delayed samples. Each frame's loss gain and activity go into two rings that
 * GetLossAtDelay and GetActivityAtDelay read. Construct runs once first; Restart clears the signal
 * state and keeps the settings.
 */
#include "SBACP/RxPath.h"

#include <math.h>
#include <string.h>

namespace {

// Lower bound on the noise used for activity, and the start value of every noise tracker after
// Reset.
const float kNoiseFloor = 23.170475f;

// Fourth-order elliptic high-pass per mode 1..4 (80, 100, 200, 300 Hz): two sections
// (a1, a2, b1) and the gain.
const float kHighPass[4][7] = {
    {1.9362142f, -0.9383496f, -1.9999338f, 1.9910588f, -0.9919849f, -1.9996719f, 0.9106693f},
    {1.9202353f, -0.9235457f, -1.9998965f, 1.9885465f, -0.98999196f, -1.9994874f, 0.90246236f},
    {1.8402876f, -0.85302067f, -1.9995859f, 1.974346f, -0.98009753f, -1.997949f, 0.86228067f},
    {1.7604762f, -0.788038f, -1.9990672f, 1.9574581f, -0.97032845f, -1.9953822f, 0.8235262f},
};

float Clamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

} // namespace

// The clamp keeps log10 finite for zero or negative input, so 0 gives -120 dB and anything above
// 1e6 gives 120 dB.
float SBACP_AmpDb(float x)
{
    return 20.0f * log10f(Clamp(x, 1e-6f, 1e6f));
}

// Same -120..120 dB range as SBACP_AmpDb, for power values.
float SBACP_PowDb(float x)
{
    return 10.0f * log10f(Clamp(x, 1e-12f, 1e12f));
}

void C_PeakMeter::Construct()
{
    m_coef = 1.0f - expf(-0.5f);
    Reset();
}

void C_PeakMeter::Reset()
{
    m_hold = 0;
    m_peak = 0;
}

void C_PeakMeter::Update(const float* frame)
{
    float f = 0;
    for (int i = 0; i < 160; ++i)
        f = fmaxf(f, fabsf(frame[i]));
    if (m_peak < f) {
        m_peak = f;
        m_hold = 0;
    } else {
        if (m_hold++ > 4)
            m_peak += (f - m_peak) * m_coef;
    }
}

void C_RxNoiseEstimator::Construct()
{
    m_fastFall = 1.0f - expf(-0.25f);
    m_fastRise = 1.0f - expf(-1.0f);
    m_slowFall = 1.0f - expf(-0.5f);
    m_slowRise = 1.0f - expf(-0.02f);
    m_floorFall = 1.0f - expf(-0.5f);
    m_noiseSlow = 1.0f - expf(-0.005f);
    m_noiseFast = 1.0f - expf(-0.5f);
    Reset();
}

void C_RxNoiseEstimator::Reset()
{
    m_fast = m_slow = m_floor = m_candidate = kNoiseFloor;
    m_stationary = m_run = 0;
    m_noise = kNoiseFloor;
}

void C_RxNoiseEstimator::Update(float x)
{
    // The fast tracker rises with weight about 0.63 and falls with about 0.22 per frame. The slow
    // one rises with about 0.02 and falls with about 0.39, so it lags onsets.
    m_fast += (x - m_fast) * (x >= m_fast ? m_fastRise : m_fastFall);
    m_slow += (x - m_slow) * (x >= m_slow ? m_slowRise : m_slowFall);
    const bool stationary = m_slow > 0.7079f * m_fast;
    // A level under the floor pulls the floor down and restarts the stationary count, with the
    // slow value as the next candidate.
    if (x < m_floor) {
        m_floor += (x - m_floor) * m_floorFall;
        m_stationary = 0;
        m_candidate = m_slow;
    } else if (stationary) {
        ++m_stationary;
    }
    if (m_stationary > 50 && x < m_candidate)
        m_candidate += (x - m_candidate) * m_floorFall;
    m_run = stationary ? m_run + 1 : 0;
    // After 100 stationary frames, or 75 once more than 20 frames in a row were stationary, the
    // candidate replaces the floor even when it is higher. The count restarts at 50, so the next
    // jump needs 50 or 25 more frames.
    if (m_stationary > (m_run <= 20 ? 100 : 75)) {
        m_floor = m_candidate;
        m_candidate = m_slow;
        m_stationary = 50;
    }
    if (m_floor > 2 * m_noise)
        m_noise += (m_floor - m_noise) * m_noiseFast;
    // When the fast level is under half the noise, the noise follows the level quickly. Otherwise
    // it adapts at a rate scaled by floor over level, capped at 1, and freezes while the fast
    // level is at least ten times the floor. The added constant keeps the divisor above zero in
    // silence.
    if (2 * m_fast < m_noise) {
        m_noise += (x - m_noise) * m_noiseFast;
    } else {
        float u = fminf(m_floor / (fmaxf(m_fast, x) + 0.2317047f), 1.0f);
        float t = (m_fast < 10 * m_floor) ? m_noiseSlow * u : 0.0f;
        m_noise += (x - m_noise) * t;
    }
}

void C_RunningMin::Reset()
{
    m_min = m_candidate = 1.0f;
    m_counter = 0;
}

// Window 0 passes each value through. Otherwise a lower value is taken at once. Past window/2
// frames the candidate keeps the lowest later value, and past 1.5 windows it becomes the minimum,
// which may rise. Example, window 10: collecting starts at counter 6 and the replacement happens
// at 16; the counter then restarts at 5, so replacements recur every 11 frames.
float C_RunningMin::Update(float gain)
{
    if (m_window == 0) {
        m_min = gain;
        return gain;
    }
    if (gain < m_min) {
        m_min = gain;
        m_candidate = 1.0f;
        m_counter = 0;
    } else {
        ++m_counter;
    }
    if (m_counter > m_window / 2 && gain < m_candidate)
        m_candidate = gain;
    if (m_counter > m_window * 3 / 2) {
        m_min = m_candidate;
        m_candidate = 1.0f;
        m_counter = m_window / 2;
    }
    return m_min;
}

void C_RxPath::Construct()
{
    // Zeroing the whole object first leaves every field not set below at zero.
    memset(this, 0, sizeof(*this));
    m_hpMode = 1;
    m_noiseEst.Construct();
    m_lossRunMin.m_window = 0;
    m_peakMeter.Construct();
    m_gainCoef = 1.0f - expf(-0.125f);
    Restart();
    SetVolume(0);
    // The limiter ceiling sits 2 dB under full scale, about 26029.
    m_limiterLevel = powf(10.0f, -2.0f / 20.0f) * 32768.0f;
    SetLossMargin(0);
    m_holdTime = 10;
}

void C_RxPath::Restart()
{
    memset(m_hp, 0, sizeof(m_hp));
    m_lvPrevIn = m_lvPrevY = 0;
    m_noiseEst.Reset();
    m_lossRunMin.Reset();
    m_peakMeter.Reset();
    memset(m_lookAhead, 0, sizeof(m_lookAhead));
    m_outGain = 1.0f;
    m_activity = false;
    m_holdCounter = 0;
    m_limiterGain = 1.0f;
    m_lossGain = 1.0f;
    for (int i = 0; i < kHistory; ++i)
        m_lossHistory[i] = 1.0f;
    memset(m_activityHistory, 0, sizeof(m_activityHistory));
    m_historyPos = 0;
}

// Clamped to -40..0 dB, so the gain stays within 0.01..1.
void C_RxPath::SetLossGain(float lossDb)
{
    m_lossGain = powf(10.0f, Clamp(lossDb, -40, 0) / 20.0f);
}

// Clamped to -40..+20 dB, a gain of 0.01..10.
void C_RxPath::SetVolume(float db)
{
    m_volume = powf(10.0f, Clamp(db, -40, 20) / 20.0f);
}

float C_RxPath::GetVolumeDb() const
{
    return SBACP_AmpDb(m_volume);
}

void C_RxPath::SetHighPassMode(int32_t mode)
{
    m_hpMode = (mode >= 1 && mode <= 4) ? mode : 0;
}

// SetHighPassMode and Construct keep m_hpMode within 0..4, the table's range.
float C_RxPath::GetHighPassCutoff() const
{
    static const float kCutoff[5] = {0, 80, 100, 200, 300};
    return kCutoff[m_hpMode];
}

void C_RxPath::SetLossMargin(float db)
{
    m_lossMargin = Clamp(db, -40, 0);
}

void C_RxPath::SetHoldTimeMs(int32_t ms)
{
    // The value becomes whole 10 ms frames clamped to 4..10. For example, 25 ms gives 2 and then
    // 4, and 250 ms gives 10.
    int32_t frames = ms / 10;
    m_holdTime = frames < 4 ? 4 : (frames > 10 ? 10 : frames);
}

int32_t C_RxPath::HistoryIndex(int32_t d) const
{
    // Rounds d to the nearest frame: 239 gives 1 and 240 gives 2, counted back from the newest
    // entry.
    int32_t k = (int32_t)floorf((float)d / 160.0f + 0.5f);
    k = k < 0 ? 0 : (k > kHistory ? kHistory : k);
    return ((m_historyPos - k) % kHistory + kHistory) % kHistory;
}

float C_RxPath::GetLossAtDelay(int32_t d)
{
    int32_t k = (int32_t)floorf((float)d / 160.0f + 0.5f);
    k = k < 0 ? 0 : (k > kHistory ? kHistory : k);
    // The rounded delay in frames becomes the window of the loss running minimum, and a changed
    // window restarts it.
    if (k != m_lossRunMin.m_window) {
        m_lossRunMin.m_window = k;
        m_lossRunMin.Reset();
    }
    return SBACP_AmpDb(m_lossHistory[HistoryIndex(d)]);
}

bool C_RxPath::GetActivityAtDelay(int32_t d) const
{
    return m_activityHistory[HistoryIndex(d)] != 0;
}

void C_RxPath::Process(const float* in, float* out, bool force)
{
    // The loss goes into the same history entry as the activity of this frame, so that a query
    // at delay 0 returns this frame's loss and never one from 192 frames ago.
    m_historyPos = (m_historyPos + 1) % kHistory;
    m_lossHistory[m_historyPos] = m_lossGain;

    // High-pass into the newest part of the look-ahead buffer.
    memmove(m_lookAhead, m_lookAhead + kFrame, sizeof(float) * kLookAhead);
    // The shift moves the previous frame's last 64 samples to the front and the new frame goes
    // after them, so output read from the front lags by 64 samples.
    float* hp = m_lookAhead + kLookAhead;
    if (m_hpMode >= 1 && m_hpMode <= 4) {
        const float* c = kHighPass[m_hpMode - 1];
        float w1 = m_hp[0], w2 = m_hp[1], v1 = m_hp[2], v2 = m_hp[3];
        for (int n = 0; n < kFrame; ++n) {
            // Each section is direct form II with numerator 1, b1, 1; c[6] scales the whole
            // cascade.
            float w = in[n] + c[0] * w1 + c[1] * w2;
            float y = w + c[2] * w1 + w2;
            w2 = w1;
            w1 = w;
            float v = y + c[3] * v1 + c[4] * v2;
            float z = v + c[5] * v1 + v2;
            v2 = v1;
            v1 = v;
            hp[n] = c[6] * z;
        }
        // Flushing the state stops silence from leaving denormals in the recursion.
        m_hp[0] = SBACP_Flush(w1);
        m_hp[1] = SBACP_Flush(w2);
        m_hp[2] = SBACP_Flush(v1);
        m_hp[3] = SBACP_Flush(v2);
    } else {
        memcpy(hp, in, sizeof(float) * kFrame);
    }

    // Level: mean magnitude of the DC-blocked, tilted signal.
    float sum = 0, prevIn = m_lvPrevIn, prevY = m_lvPrevY;
    for (int n = 0; n < kFrame; ++n) {
        float y = 0.973f * prevY + 0.9865f * (hp[n] - prevIn);
        sum += fabsf(y - 0.8119f * prevY);
        prevIn = hp[n];
        prevY = y;
    }
    m_lvPrevIn = prevIn;
    m_lvPrevY = SBACP_Flush(prevY);
    // 0.00625 is 1/160, which turns the sum into a per-sample mean before the volume scales it.
    m_level = sum * 0.00625f * m_volume;

    m_noiseEst.Update(m_level);
    m_activity = m_level > 4 * fmaxf(m_noiseEst.m_noise, kNoiseFloor);
    // The detecting frame loads m_holdTime - 1. With 10 this covers that frame and the 8 after it.
    m_holdCounter = m_activity ? m_holdTime - 1 : (m_holdCounter > 0 ? m_holdCounter - 1 : 0);
    const float runMin = m_lossRunMin.Update(m_lossGain);
    m_peakMeter.Update(hp);

    const bool active = m_holdCounter > 0 && !force;
    // While active and not forced, the loss is bypassed and the history records whether the
    // running minimum exceeds 0.5. In every other case it records 1.
    m_activityHistory[m_historyPos] = active ? (runMin > 0.5f) : 1;
    const float g = active ? 1.0f : runMin;
    const float v = g * m_volume;
    // The floor keeps the division finite in silence. A peak of 32768 at v = 1 gives a limiter
    // gain of about 0.79.
    const float p = fmaxf(m_peakMeter.m_peak * v, 0.32768f);
    m_limiterGain = fminf(m_limiterLevel / p, 1.0f);
    const float target = v * m_limiterGain;

    // The gain ramps in steps of four samples over the signal delayed by the look-ahead.
    float gain = m_outGain;
    // The peak comes from the newest frame while the gain acts on samples 64 behind. This lets the
    // gain start falling before that peak plays. The gain takes 40 steps of weight about 0.12 per
    // frame.
    for (int group = 0; group < kFrame / 4; ++group) {
        gain += (target - gain) * m_gainCoef;
        for (int i = 0; i < 4; ++i) {
            float s = m_lookAhead[group * 4 + i] * gain;
            out[group * 4 + i] = Clamp(s, -32768.0f, 32767.0f);
        }
    }
    m_outGain = gain;
}
