// The TX AGC, the equaliser curve and the speech detector, alone and in the canceller.
#include "SBACP/TxGain.h"
#include "SBACP/tests/EchoHarness.h"
#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace SbacpTest;

TEST(TxGain, EqualiserClampsBandGains)
{
    C_Equalizer eq;
    eq.Construct();
    // The default curve is +6 dB at bin 150 and 0 dB at bin 10.
    EXPECT_NEAR(eq.m_curve[150], std::pow(10.0, 6.0 / 20), 1e-4);
    EXPECT_FLOAT_EQ(eq.m_curve[10], 1.0f);
    float gains[C_Equalizer::kBands] = {};
    gains[9] = 20; // bin 20, 1000 Hz
    eq.SetCurve(gains);
    // A request of 20 dB is held to 12 dB.
    EXPECT_FLOAT_EQ(eq.m_gainDb[9], 12.0f);
    EXPECT_NEAR(eq.m_curve[20], std::pow(10.0, 12.0 / 20), 1e-4);
}

TEST(TxGain, SettingsAreClamped)
{
    C_TxAGC agc;
    agc.Construct();
    agc.SetReference(0);
    // The results show the reference clamped to the range from −30 to −10 dB, and the noise limit
    // held at −80 dB.
    EXPECT_NEAR(agc.ReferenceDb(), -10.0f, 1e-4);
    agc.SetReference(-50);
    EXPECT_NEAR(agc.ReferenceDb(), -30.0f, 1e-4);
    agc.SetNoiseLimit(-100);
    EXPECT_NEAR(agc.NoiseLimitDb(), -80.0f, 1e-3);
}

// Near-end speech alone through the canceller with all defaults (TX AGC and equaliser on).
struct AgcRun {
    double inDb, outDb;
    float gain, noiseGain;
    int speechFrames;
};

AgcRun RunNearEnd(const std::vector<float>& near)
{
    Scene scene;
    // The far end is all zeros, so only near-end speech goes through the canceller.
    scene.far.assign(near.size(), 0.0f);
    scene.near = near;
    SbacpCanceller c;
    const C_EchoCanceller& ec = c.Aec().GetCore()->m_echoCanceller;
    int speech = 0;
    // The change callback serves as a hook that adds m_speechDetect on each call, counting the
    // calls in which speech is flagged.
    scene.change = [&](size_t, EchoPath&) { speech += ec.m_speechDetect; };
    const auto r = RunScene(scene, c);
    auto level = [](const std::vector<float>& x, size_t from) {
        double e = 0;
        for (size_t n = from; n < x.size(); ++n)
            e += double(x[n]) * x[n];
        // Gives the mean power from `from` to the end in dBFS, relative to 32768².
        return 10 * std::log10(e / double(x.size() - from) / (32768.0 * 32768.0));
    };
    // Both levels cover only the second half of the signal; the gains are linear.
    return {level(r.near, near.size() / 2), level(r.out, near.size() / 2), ec.m_txAgc.m_agcGain,
            ec.m_txAgc.m_noiseGain, speech};
}

TEST(TxGain, QuietSpeechIsRaisedAtMostTwelveDb)
{
    // Peak 8000 is about -35 dBFS in power over the syllables and pauses.
    const auto run = RunNearEnd(SpeechLike(10 * 16000, 8000, 21));
    std::printf("near end at %.1f dBFS leaves at %.1f dBFS (reference -20): gain %.1f dB (goal 0..12); speech "
                "detected in %d frames\n",
                run.inDb, run.outDb, 20 * std::log10(run.gain), run.speechFrames);
    EXPECT_GT(run.outDb, run.inDb + 3);
    EXPECT_LE(run.outDb, run.inDb + 12.5);
    // A gain of 4.0 is 20·log10(4) ≈ 12.04 dB, the 12 dB ceiling.
    EXPECT_LE(run.gain, 4.0f);
    EXPECT_GT(run.speechFrames, 0);
}

TEST(TxGain, LoudNoiseWithoutSpeechGetsANoiseGainBelowOne)
{
    const auto run = RunNearEnd(WhiteNoise(8 * 16000, 1000, 22));
    std::printf("white noise at %.1f dBFS: NoiseGain %.2f, AGC gain %.2f, out %.1f dBFS; speech in %d frames\n",
                run.inDb, run.noiseGain, run.gain, run.outDb, run.speechFrames);
    EXPECT_LT(run.noiseGain, 1.0f);
    EXPECT_EQ(run.speechFrames, 0);
}

// Clean power of a voiced frame: harmonics of `pitchHz`, or flat for noise.
std::vector<float> CleanPower(double pitchHz)
{
    // With a pitch of 0 or less, every bin gets a flat pseudo-random power in [0, 1e6); otherwise
    // each harmonic sets its bin (f/50, rounded) to 1e7.
    std::vector<float> d(160, 0.0f);
    if (pitchHz <= 0) {
        uint32_t s = 3;
        for (auto& v : d) {
            s = s * 1664525u + 1013904223u;
            v = float(1e6 * (double(s >> 8) / double(1u << 24)));
        }
        return d;
    }
    for (double f = pitchHz; f < 4000; f += pitchHz)
        d[size_t(f / 50 + 0.5)] = 1e7f;
    return d;
}

TEST(TxGain, SpeechDetectorFindsTheVoicedPitch)
{
    C_SpeechDetector voiced, noise;
    voiced.Construct();
    noise.Construct();
    const auto v = CleanPower(200), n = CleanPower(0);
    int vFrames = 0, nFrames = 0;
    for (int f = 0; f < 50; ++f) {
        voiced.Detect(v.data(), true);
        noise.Detect(n.data(), true);
        vFrames += voiced.m_speechDetect;
        nFrames += noise.m_speechDetect;
    }
    std::printf("200 Hz voice: pitch %.2f samples (goal near 80), detected in %d of 50 frames; white noise: %d\n",
                voiced.m_pitchPeriod, vFrames, nFrames);
    // A period of 80 samples is 16000/200, the period of a 200 Hz pitch.
    EXPECT_NEAR(voiced.m_pitchPeriod, 80.0f, 2.0f);
    EXPECT_GT(vFrames, 40);
    EXPECT_EQ(nFrames, 0);
}

} // namespace
