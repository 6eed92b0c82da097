// The dual-tone detector and the noise estimators on spectra of signals made here.
#include "SBACP/FFT.h"
#include "SBACP/Subband.h"
#include "SBACP/ToneNoise.h"
#include "SBACP/tests/EchoHarness.h"
#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace SbacpTest;

// Makes one or two sines of amplitude amp at 16 kHz; an f2 of 0 or less adds no second sine.
std::vector<float> Tones(size_t samples, double f1, double f2, double amp)
{
    std::vector<float> out(samples);
    for (size_t i = 0; i < samples; ++i)
        out[i] = float(amp * std::sin(2 * M_PI * f1 * double(i) / 16000) +
                       (f2 > 0 ? amp * std::sin(2 * M_PI * f2 * double(i) / 16000) : 0.0));
    return out;
}

// Spectra of a signal through the analysis bank, one per frame.
class Spectra {
public:
    // Each Spectra uses its own FFT and analysis bank, so every signal starts from fresh bank
    // state, and all frames are kept for later reading.
    explicit Spectra(const std::vector<float>& signal)
    {
        C_RealFFT fft;
        fft.Create(160, 80);
        C_SubbandAnalysis analysis;
        analysis.Construct();
        for (size_t f = 0; f + 160 <= signal.size(); f += 160) {
            m_frames.emplace_back(160);
            analysis.Analyse(&signal[f], m_frames.back().data(), fft);
        }
    }
    size_t Count() const { return m_frames.size(); }
    // The pointer stays valid for as long as the Spectra lives, since m_frames does not change
    // after construction.
    const SBACP_Complex* operator[](size_t i) const { return m_frames[i].data(); }

private:
    std::vector<std::vector<SBACP_Complex>> m_frames;
};

struct ToneCase {
    const char* name;
    std::vector<float> signal;
    bool detect;
    int freq1, freq2; // expected bins, 0 for none
};

class DualTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(DualTone, ReportsDominantTonesOnly)
{
    const auto& c = GetParam();
    const Spectra spectra(c.signal);
    C_DualToneDetector det;
    det.Construct();
    int detected = 0;
    // The first 20 frames are not counted, which gives the detector time to settle.
    const int settled = 20;
    for (size_t f = 0; f < spectra.Count(); ++f) {
        det.Detect(spectra[f]);
        if (int(f) >= settled && det.m_detect) {
            ++detected;
            if (c.detect) {
                // The expected bins are frequency divided by 50, rounded: 1000 → 20, 697 → 14,
                // 1209 → 24, 941 → 19, 1477 → 30.
                EXPECT_NEAR(det.m_freq1, c.freq1, 1);
                EXPECT_NEAR(det.m_freq2, c.freq2, 1);
                // The # case passes 1477 first, so this check also shows that the detector reports
                // the lower bin as m_freq1.
                EXPECT_TRUE(det.m_freq2 == 0 || det.m_freq1 < det.m_freq2);
            }
        }
    }
    const int frames = int(spectra.Count()) - settled;
    std::printf("%s: detected in %d of %d frames\n", c.name, detected, frames);
    // A tone must be detected in every counted frame, while noise and speech may be detected in
    // fewer than 5% of them.
    if (c.detect)
        EXPECT_EQ(detected, frames);
    else
        EXPECT_LT(detected, frames / 20);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DualTone,
    ::testing::Values(ToneCase{"1000 Hz", Tones(16000, 1000, 0, 5000), true, 20, 0},
                      ToneCase{"digit 1 (697 + 1209 Hz)", Tones(16000, 697, 1209, 3000), true, 14, 24},
                      ToneCase{"digit # (941 + 1477 Hz)", Tones(16000, 1477, 941, 3000), true, 19, 30},
                      ToneCase{"white noise", WhiteNoise(16000, 3000, 5), false, 0, 0},
                      ToneCase{"speech", SpeechLike(32000, 12000, 5), false, 0, 0}),
    [](const auto& info) { return std::to_string(info.index); });

C_NoiseEstimator MicEstimator()
{
    C_NoiseEstimator e;
    // Every estimator in these tests is built with the same settings.
    e.Construct(119.37297f, 377523.62f, 0.0f, 200);
    return e;
}

double MeanFloor(const C_NoiseEstimator& e)
{
    double s = 0;
    // Group 0 is left out of the mean.
    for (int g = 1; g < C_NoiseEstimator::kGroups; ++g)
        s += e.m_floor[g];
    return s / (C_NoiseEstimator::kGroups - 1);
}

double MeanPsd(const C_NoiseEstimator& e)
{
    double s = 0;
    // Bins 0 to 3 are left out, which leaves the 156 bins 4 to 159.
    for (int k = 4; k < 160; ++k)
        s += e.m_psd[k];
    return s / 156;
}

TEST(NoiseEstimator, FloorRisesUnderStationaryNoiseNotUnderSpeech)
{
    const Spectra noise(WhiteNoise(5 * 16000, 300, 1));
    const Spectra speech(SpeechLike(5 * 16000, 1500, 1));
    C_NoiseEstimator onNoise = MicEstimator(), onSpeech = MicEstimator();
    for (size_t f = 0; f < noise.Count(); ++f) {
        onNoise.Update(noise[f]);
        onSpeech.Update(speech[f]);
    }
    const double n = 10 * std::log10(MeanPsd(onNoise)), s = 10 * std::log10(MeanPsd(onSpeech));
    std::printf("noise PSD after 5 s: white noise %.1f dB, speech of about the same power %.1f dB\n", n, s);
    // The two inputs are about equally loud, yet the noise estimate must come out more than 10 dB
    // above the speech estimate.
    EXPECT_GT(n, s + 10);
}

TEST(NoiseEstimator, HeldFloorsOnlyFall)
{
    C_NoiseEstimator e = MicEstimator();
    const Spectra loud(WhiteNoise(3 * 16000, 1000, 2));
    const Spectra quiet(WhiteNoise(3 * 16000, 30, 3));
    // The first half of the loud noise runs without hold, which raises the floors before the hold
    // is switched on.
    for (size_t f = 0; f < loud.Count() / 2; ++f)
        e.Update(loud[f]);
    const double before = MeanFloor(e);
    e.SetHold(true);
    // Each group meets the cursor once in 10 frames; from then on its hold counter stays 0.
    for (size_t f = loud.Count() / 2; f < loud.Count(); ++f) {
        float floors[C_NoiseEstimator::kGroups];
        std::copy(e.m_floor, e.m_floor + C_NoiseEstimator::kGroups, floors);
        e.Update(loud[f]);
        for (int g = 0; g < C_NoiseEstimator::kGroups; ++g) {
            // While held, no floor may go up in any frame.
            ASSERT_LE(e.m_floor[g], floors[g]);
            if (f >= loud.Count() / 2 + 10) {
                ASSERT_EQ(e.m_holdCount[g], 0);
            }
        }
    }
    // The amplitude drops from 1000 to 30, about 30 dB lower.
    for (size_t f = 0; f < quiet.Count(); ++f)
        e.Update(quiet[f]);
    std::printf("held floor: %.1f dB, after 30 dB quieter noise %.1f dB\n", 20 * std::log10(before),
                20 * std::log10(MeanFloor(e)));
    // After the quiet noise, the held floor must fall by more than a factor of 10 in amplitude.
    EXPECT_LT(MeanFloor(e), before / 10);
}

TEST(NoiseEstimator, FreezeStopsBothEstimators)
{
    C_SBACP aec;
    // This reaches into the canceller core, so the estimators are tested inside the canceller
    // rather than on their own.
    C_EchoCanceller& ec = aec.GetCore()->m_echoCanceller;
    const Spectra noise(WhiteNoise(16000, 1000, 4));
    ec.m_freeze = true;
    // Bin 40 of each estimator is used as the sample value for the before-and-after comparison.
    const float spk = ec.m_spkNoise.m_psd[40], mic = ec.m_micNoise[0].m_psd[40];
    for (size_t f = 0; f < noise.Count(); ++f)
        ec.EstimateToneAndNoise(noise[f], noise[f]);
    EXPECT_EQ(ec.m_spkNoise.m_psd[40], spk);
    EXPECT_EQ(ec.m_micNoise[0].m_psd[40], mic);
    ec.m_freeze = false;
    for (size_t f = 0; f < noise.Count(); ++f)
        ec.EstimateToneAndNoise(noise[f], noise[f]);
    // After unfreezing, only the speaker estimator is checked for change.
    EXPECT_NE(ec.m_spkNoise.m_psd[40], spk);
}

} // namespace
