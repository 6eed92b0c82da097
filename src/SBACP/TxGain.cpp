/*
 * C_Equalizer builds a per-bin linear gain curve from 19 band gains, using raised-cosine
 * transitions between edge bins. Bins 0 and 1 stay at 1. C_TxAGC takes clean power, noise power
 * and the speech flags once per frame and produces m_agcGain, the smaller of a slowly moving
 * leveling gain and a peak limiter gain. C_SpeechDetector emphasises harmonics in the clean
 * magnitude spectrum and cosine-transforms them into a lag domain. It picks a pitch period with
 * checks for octave errors and holds the speech flag for a few frames after a voiced pitch is
 * confirmed.
 */
#include "SBACP/TxGain.h"

#include <math.h>
#include <string.h>

const int32_t C_Equalizer::kEdge[kBands] = {2, 3, 4, 5, 6, 8, 10, 13, 16, 20, 25, 32, 40, 50, 63, 80, 100, 126, 160};
const float C_Equalizer::kDefaultDb[kBands] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.1f, 2.4f, 4.0f, 4.4f, 5.0f, 6.0f, 6.0f};

void C_Equalizer::Construct()
{
    for (int32_t k = 0; k < kBins; ++k)
        m_ramp[k] = 0;
    for (int32_t j = 1; j < kBands; ++j)
        for (int32_t k = kEdge[j - 1]; k < kEdge[j] && k < kBins; ++k)
            m_ramp[k] = (1.0f - cosf(3.14159265f * (float)(k - kEdge[j - 1]) / (float)(kEdge[j] - kEdge[j - 1]))) / 2;
    for (int32_t k = 0; k < kBins; ++k)
        m_curve[k] = 1.0f;
    SetCurve(kDefaultDb);
}

void C_Equalizer::SetCurve(const float* gainsDb)
{
    float g[kBands];
    for (int32_t j = 0; j < kBands; ++j) {
        const float db = gainsDb[j] < -12.0f ? -12.0f : (gainsDb[j] > 12.0f ? 12.0f : gainsDb[j]);
        m_gainDb[j] = db;
        g[j] = powf(10.0f, db / 20.0f);
    }
    for (int32_t j = 1; j < kBands; ++j)
        for (int32_t k = kEdge[j - 1]; k < kEdge[j] && k < kBins; ++k)
            m_curve[k] = g[j - 1] + (g[j] - g[j - 1]) * m_ramp[k];
}

void C_TxAGC::Construct()
{
    m_peakSmooth = 1.0f - expf(-0.5f);
    m_speechSmooth = 1.0f - expf(-0.1f);
    // About 0.9977 per frame, which is -0.02 dB per frame.
    m_decay = powf(10.0f, -0.001f);
    // SetReference calls Reset, so all state is initialised once both limits are set.
    SetNoiseLimit(-40.0f);
    SetReference(-20.0f);
}

void C_TxAGC::SetReference(float db)
{
    db = db < -30.0f ? -30.0f : (db > -10.0f ? -10.0f : db);
    m_reference = powf(10.0f, db / 20.0f);
    // 23170.475 is 32768/sqrt(2), the RMS of a full-scale sine. m_targetPower, at 2^29 times the
    // reference squared, is the square of this target.
    m_target = m_reference * 23170.475f;
    // The limiter gain is (7/6)T / (T/6 + peak amplitude). It is 1 when the peak equals the target
    // T, and 7/13, about 0.54, at twice the target.
    m_limitNum = 7.0f * m_target / 6.0f;
    m_limitOffset = m_target / 6.0f;
    m_targetPower = m_reference * m_reference * 536870912.0f;
    Reset();
}

void C_TxAGC::SetNoiseLimit(float db)
{
    const float a = powf(10.0f, db / 20.0f) * 23170.475f;
    // Limits the noise limit to between -80 and -40 dB relative to the RMS of a full-scale sine.
    m_noiseLimit = a < 2.3170474f ? 2.3170474f : (a > 231.70474f ? 231.70474f : a);
}

void C_TxAGC::Reset()
{
    m_peakPower = m_speechPower = m_targetPower;
    m_peakHold = m_hold1 = m_hold2 = 0;
    m_gain = m_limiterGain = m_noiseGain = m_agcGain = 1.0f;
}

void C_TxAGC::Update(float p, float nz, bool speech, bool echoOnly)
{
    // The peak jumps up at once, and it decays by smoothing only after more than five frames
    // without a new peak.
    if (p > m_peakPower) {
        m_peakPower = p;
        m_peakHold = 0;
    } else if (++m_peakHold > 5) {
        m_peakPower += (p - m_peakPower) * m_peakSmooth;
    }
    m_limiterGain = fminf(4.0f, m_limitNum / (m_limitOffset + sqrtf(m_peakPower)));
    // For example, a noise amplitude of twice the limit gives 0.5. The floor on the noise
    // amplitude keeps the division finite.
    m_noiseGain = m_noiseLimit / fmaxf(sqrtf(nz), 0.23170474f);
    m_noiseGain = m_noiseGain < 0.1f ? 0.1f : (m_noiseGain > 1.0f ? 1.0f : m_noiseGain);

    if (speech) {
        m_speechPower += (p - m_speechPower) * m_speechSmooth;
        const float target = fminf(4.0f, m_limitNum / (m_limitOffset + sqrtf(m_speechPower)));
        // The gain may fall by at most 0.02 dB per frame but rises straight to the target.
        m_gain = fmaxf(m_gain * m_decay, target);
        if (m_noiseGain >= m_gain) {
            m_hold1 = 3000;
            m_hold2 = 6000;
        } else if (m_noiseGain != 1.0f) {
            m_hold1 = 50;
            m_hold2 = 100;
        } else {
            m_hold1 = 200;
            m_hold2 = 400;
        }
    } else {
        // The first hold counts down only in frames that are not echo-only, while the second
        // always counts down.
        const int32_t before = m_hold1;
        if (m_hold1 > 0 && !echoOnly)
            --m_hold1;
        if (m_hold2 > 0)
            --m_hold2;
        // Adaptation happens once the first hold was already 0 or has just reached 0, or once the
        // second hold has run out. The gain then decays towards a lower noise gain or smooths up
        // towards a higher one.
        if (before == 0 || (before == 1 && m_hold1 == 0) || m_hold2 == 0) {
            if (m_noiseGain < m_gain)
                m_gain *= m_decay;
            else
                m_gain += (m_noiseGain - m_gain) * m_speechSmooth;
            m_speechPower += (m_targetPower - m_speechPower) * m_speechSmooth;
        }
    }
    m_agcGain = fminf(m_gain, m_limiterGain);
}

float C_TxAGC::ReferenceDb() const
{
    return 20.0f * log10f(m_reference);
}

float C_TxAGC::NoiseLimitDb() const
{
    return 20.0f * log10f(m_noiseLimit / 23170.475f);
}

float C_TxAGC::SpeechLevelDb() const
{
    // The lower bound on the power keeps the log finite.
    return 10.0f * log10f(fmaxf(m_speechPower, 1e-6f) / 536870912.0f);
}

void C_SpeechDetector::Construct()
{
    m_cos.Create(kBins, 80);
    Reset();
}

void C_SpeechDetector::Reset()
{
    m_pitchPeriod = 0;
    m_hold = 0;
    m_speechDetect = false;
    memset(m_harmonic, 0, sizeof(m_harmonic));
    memset(m_lag, 0, sizeof(m_lag));
}

float C_SpeechDetector::PeakPick(float a, float b, float previous) const
{
    // The bounds are truncated and clamped to lags 40 to 213.
    int32_t lo = (int32_t)a, hi = (int32_t)b;
    lo = lo < kMinLag ? kMinLag : (lo > kMaxLag ? kMaxLag : lo);
    hi = hi < kMinLag ? kMinLag : (hi > kMaxLag ? kMaxLag : hi);
    int32_t n = lo;
    for (int32_t m = lo + 1; m <= hi; ++m)
        if (m_lag[m] > m_lag[n])
            n = m;
    // A maximum at either end of the range is returned as that end, and Detect treats it as no
    // pitch.
    if (n == kMinLag || n == kMaxLag)
        return (float)n;
    if (0.4f * m_lag[0] > m_lag[n])
        return 0;
    // Parabolic interpolation over the maximum and its neighbours. A q that is not negative means
    // the point is not a peak. Example with neighbours 0.8, 1 and 0.6: q = -0.6, giving h = n -
    // 0.167.
    const float q = m_lag[n - 1] + m_lag[n + 1] - 2.0f * m_lag[n];
    if (q >= 0)
        return 0;
    const float h = (float)n + 0.5f * (m_lag[n - 1] - m_lag[n + 1]) / q;
    // A candidate within two samples of the previous period needs only 40% of lag 0, while any
    // other needs 50%.
    const float share = fabsf(h - previous) < 2.0f ? 0.4f : 0.5f;
    return m_lag[n] < m_lag[0] * share ? 0.0f : h;
}

void C_SpeechDetector::Detect(const float* clean, bool voiced)
{
    m_harmonic[0] = m_harmonic[1] = m_harmonic[158] = m_harmonic[159] = 0;
    // Each bin minus the mean of its neighbours two bins away, clipped at 0. The two bins at each
    // end are zeroed above.
    for (int32_t k = 2; k < 158; ++k)
        m_harmonic[k] = fmaxf(0.0f, clean[k] - (clean[k - 2] + clean[k + 2]) / 2);
    m_cos.Transform(m_lag, m_harmonic);

    const float p0 = m_pitchPeriod;
    float o = PeakPick(kMinLag, kMaxLag, p0);
    if (o > 0 && p0 > 0) {
        // If half or double the period lies closer to the previous period, the search is repeated
        // in the window around that value.
        if (o / 2 > (float)kMinLag && fabsf(o - p0) > fabsf(o / 2 - p0))
            o = PeakPick(0.25f * o, 0.75f * o, p0);
        else if (2 * o < (float)kMaxLag && fabsf(o - p0) > fabsf(2 * o - p0))
            o = PeakPick(1.5f * o, 2.5f * o, p0);
    }
    bool confirmed = false;
    if (o == (float)kMinLag || o == (float)kMaxLag) {
        m_pitchPeriod = 0;
    } else {
        m_pitchPeriod = o;
        confirmed = o > 0 && fabsf(o - p0) < 2.0f;
    }
    // Once set to 10 and decremented, the flag stays true for nine frames, counting this one,
    // unless it is renewed.
    if (voiced && confirmed)
        m_hold = 10;
    if (m_hold > 0)
        --m_hold;
    m_speechDetect = m_hold > 0;
}
