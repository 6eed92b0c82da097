/*
 * C_DualToneDetector runs once per frame over reference bins 6 to 75. It finds up to two dominant
 * peaks, smooths their magnitudes and a floor taken from the bins away from them, and reports a
 * peak's bin only while its smoothed level stays more than 28 dB above the floor. C_NoiseEstimator
 * sums magnitudes in groups of four bins on every frame, tracking each group with fast and slow
 * followers, a running minimum and a stationarity count. Each Update call then settles the floor
 * and the per-bin noise for four groups, so the cursor covers all 40 groups in ten frames.
 * Construct sets the coefficients and then calls Reset.
 */
#include "SBACP/ToneNoise.h"

#include <math.h>
#include <string.h>

namespace {

const float kDominance = 25.12f; // 28 dB in magnitude

float Magnitude(const SBACP_Complex& c)
{
    return fabsf(c.re) + fabsf(c.im);
}

// The bin of the largest magnitude between `from` and `to` (inclusive, either direction), or 0
// unless some bin after that maximum lies 28 dB below it.
int32_t DominantPeak(const float* m, int32_t from, int32_t to)
{
    // Example over bins [1, 10, 0.2]: the maximum is 10 at position 1, and 0.2 lies below
    // 10/25.12, which is about 0.398, so position 1 is returned. Any later, larger bin restarts
    // the test.
    const int32_t step = to >= from ? 1 : -1;
    int32_t peak = 0;
    // Starting below zero means the first bin is always taken as the maximum.
    float max = -1.0f;
    bool dominant = false;
    for (int32_t k = from; step > 0 ? k <= to : k >= to; k += step) {
        if (m[k] > max) {
            max = m[k];
            peak = k;
            dominant = false;
        } else if (m[k] < max / kDominance) {
            dominant = true;
        }
    }
    return dominant ? peak : 0;
}

float LargestOver(const float* m, int32_t from, int32_t to, float current)
{
    // An empty range, where from is greater than to, returns current unchanged.
    for (int32_t k = from; k <= to; ++k)
        current = fmaxf(current, m[k]);
    return current;
}

} // namespace

void C_DualToneDetector::Construct()
{
    m_smooth = 1.0f - expf(-0.5f);
    Reset();
}

void C_DualToneDetector::Reset()
{
    memset(m_magn, 0, sizeof(m_magn));
    m_freq1 = m_freq2 = 0;
    m_peak1 = m_peak2 = m_floor = 0;
    m_detect = false;
}

void C_DualToneDetector::Detect(const SBACP_Complex* reference)
{
    const int32_t last = kBins - 1;
    // Bins 0 to 5 are never written and stay at the zero set by Reset.
    for (int32_t k = kFirstBin; k < kBins; ++k)
        m_magn[k] = Magnitude(reference[k]);

    int32_t p1 = DominantPeak(m_magn, kFirstBin, last);
    int32_t p2 = 0;
    if (p1 > 0) {
        // Past the first peak's skirt, the strongest dominant bin on either side.
        int32_t k = p1 - 2;
        if (k >= kFirstBin) {
            while (k > kFirstBin && m_magn[k - 1] <= m_magn[k])
                --k;
            p2 = DominantPeak(m_magn, k, kFirstBin);
        }
        k = p1 + 2;
        if (k <= last) {
            while (k < last && m_magn[k + 1] <= m_magn[k])
                ++k;
            const int32_t right = DominantPeak(m_magn, k, last);
            // Of the two sides, the one with the larger magnitude wins.
            if (right > 0 && (p2 == 0 || m_magn[right] > m_magn[p2]))
                p2 = right;
        }
        // The peaks are ordered so that p1 is the lower bin.
        if (p2 > 0 && p2 < p1) {
            const int32_t t = p1;
            p1 = p2;
            p2 = t;
        }
    }

    // A missing peak smooths towards 0 rather than holding its old level.
    m_peak1 += ((p1 > 0 ? m_magn[p1] : 0.0f) - m_peak1) * m_smooth;
    m_peak2 += ((p2 > 0 ? m_magn[p2] : 0.0f) - m_peak2) * m_smooth;

    float floor = 0;
    if (p1 == 0) {
        floor = LargestOver(m_magn, kFirstBin, last, 0.0f);
    } else {
        // The floor is the largest bin at least three bins away from each peak. Empty gaps between
        // ranges add nothing to it.
        floor = LargestOver(m_magn, kFirstBin, p1 - 3, 0.0f);
        if (p2 > 0)
            floor = LargestOver(m_magn, p1 + 3, p2 - 3, floor);
        floor = LargestOver(m_magn, (p1 > p2 ? p1 : p2) + 3, last, floor);
    }
    m_floor += (floor - m_floor) * m_smooth;

    // The 28 dB test compares the smoothed peak levels with the smoothed floor. m_freq1 and
    // m_freq2 are bin indices, and 0 means no tone.
    if (m_peak1 <= kDominance * m_floor)
        p1 = 0;
    if (m_peak2 <= kDominance * m_floor)
        p2 = 0;
    m_freq1 = p1;
    m_freq2 = p2;
    m_detect = p1 > 0 || p2 > 0;
}

void C_NoiseEstimator::Construct(float initLevel, float upper, float lower, int32_t holdThreshold)
{
    m_initLevel = initLevel;
    m_upper = upper;
    m_lower = lower;
    m_holdThreshold = holdThreshold;
    m_attack = 1.0f - expf(-1.0f);
    // Each coefficient is 1 - exp(-x). For example, the attack is about 0.632, the decay about
    // 0.221 and the rise about 0.0198.
    m_decay = 1.0f - expf(-0.25f);
    m_rise = 1.0f - expf(-0.02f);
    m_fall = 1.0f - expf(-1.0f);
    m_minRelax = 1.0f - expf(-0.125f);
    m_floorRise = 1.0f - expf(-0.125f);
    m_magnSmooth = 1.0f - expf(-0.025f);
    Reset();
}

void C_NoiseEstimator::Reset()
{
    const float level = 1.2649021f * m_initLevel;
    for (int32_t g = 0; g < kGroups; ++g) {
        m_fast[g] = m_slow[g] = m_min[g] = m_floor[g] = level;
        m_stationary[g] = m_holdCount[g] = 0;
    }
    for (int32_t k = 0; k < kBins; ++k) {
        m_amp[k] = m_initLevel;
        m_psd[k] = m_initLevel * m_initLevel;
    }
    m_cursor = 0;
    m_hold = false;
}

void C_NoiseEstimator::Update(const SBACP_Complex* spectrum)
{
    for (int32_t g = 0; g < kGroups; ++g) {
        // Group 0 covers only bins 2 and 3. Every other group g covers bins 4g to 4g+3.
        const int32_t first = g == 0 ? 2 : 4 * g;
        const int32_t end = 4 * g + 4;
        float sum = 0;
        for (int32_t k = first; k < end; ++k)
            sum += Magnitude(spectrum[k]);
        // The fast follower rises quickly and falls more slowly. The slow follower rises slowly
        // but falls quickly, so it traces the lower envelope.
        m_fast[g] += (sum - m_fast[g]) * (sum >= m_fast[g] ? m_attack : m_decay);
        m_slow[g] += (sum - m_slow[g]) * (sum >= m_slow[g] ? m_rise : m_fall);
        m_min[g] = fminf(m_min[g], m_slow[g]);
        const float ratio = g == 0 ? 0.1f : 0.178f;
        // The count restarts whenever fast exceeds the minimum by more than 10 times in group 0,
        // or about 5.6 times in the other groups. Otherwise it counts frames.
        m_stationary[g] = m_min[g] <= m_fast[g] * ratio ? 0 : m_stationary[g] + 1;
        // Bins move towards their magnitude only while the group is near its floor.
        float w = fminf(1.0f, m_floor[g] / (sum + 15.1009445f));
        w = w * w * m_magnSmooth;
        for (int32_t k = first; k < end; ++k)
            m_amp[k] += (Magnitude(spectrum[k]) - m_amp[k]) * w;
    }

    // With 40 groups and four per call, a full pass takes ten calls.
    const int32_t end = m_cursor + 4 < kGroups ? m_cursor + 4 : kGroups;
    bool speech = false;
    for (int32_t g = m_cursor; g < end; ++g)
        speech = speech || m_stationary[g] == 0;
    for (int32_t g = m_cursor; g < end; ++g) {
        if (speech)
            m_stationary[g] = 0;
        const float c = fminf(fmaxf(m_min[g], m_lower * 1.2649021f), m_upper * 1.2649021f);
        // The floor drops to c at once and restarts its hold count. It rises only slowly, and only
        // through the branch below.
        if (m_floor[g] > c) {
            m_floor[g] = c;
            m_holdCount[g] = 0;
        } else if (m_stationary[g] > 9) {
            m_holdCount[g] += 10;
        }
        // Holding stops the floor from rising and clears the counts, but the drop above still
        // happens.
        if (m_hold) {
            m_holdCount[g] = 0;
        } else if ((m_holdCount[g] >= m_holdThreshold && m_stationary[g] > 9) || m_stationary[g] > 39) {
            m_floor[g] += (c - m_floor[g]) * m_floorRise;
        }
        m_min[g] += (m_slow[g] - m_min[g]) * m_minRelax;
        for (int32_t k = 4 * g; k < 4 * g + 4; ++k) {
            // Each bin is clamped to the scaled lower and upper limits and then capped at 0.790575
            // times the group floor. The power is derived from that capped amplitude.
            const float a = fminf(fmaxf(m_amp[k], m_lower * 0.7072136f), m_upper * 0.7072136f);
            m_amp[k] = fminf(0.790575f * m_floor[g], a);
            m_psd[k] = m_amp[k] * m_amp[k] * 1.9993961f;
        }
    }
    m_cursor = end >= kGroups ? 0 : m_cursor + 4;
}
