// The API object driven frame by frame, as the engine's echo-cancellation adapter drives it.
#include "SBACP/SBACP.h"
#include "SBACP/SBACPCore.h"

#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Frames {
    std::vector<float> rx = std::vector<float>(160), tx = std::vector<float>(160), out = std::vector<float>(160);
};

// One 10 ms step: RX with `spk`, probes, TX with `mic`; returns the TX output.
std::vector<float> Step(C_SBACP& aec, const float* spk, const float* mic)
{
    // The inputs are copied, so the canceller's processing cannot change the caller's signals. The
    // order RX, probes, then TX is one 10 ms period.
    std::vector<float> rx(spk, spk + 160), rxOut(160), tx(mic, mic + 160), out(160);
    aec.ProcessRx(rx.data(), rxOut.data());
    aec.UpdateProbes();
    float* mics[1] = {tx.data()};
    aec.ProcessTx(mics, out.data());
    return out;
}

TEST(SBACP, IdentityAndDefaults)
{
    C_SBACP aec;
    EXPECT_STREQ(aec.GetVer(), "01.24Z");
    EXPECT_STREQ(aec.GetDate(), "12/13/13");
    EXPECT_STREQ(aec.GetProdID(), "SBACP_16kHz_10ms");
    EXPECT_STREQ(aec.GetPlatform(), "Win32-Float");
    EXPECT_EQ(aec.GetSampleRate(), 16000);
    EXPECT_EQ(aec.GetFrameSize(), 160);
    EXPECT_EQ(aec.GetAudioDelayMin(), 0);
    EXPECT_EQ(aec.GetAudioDelayMax(), 5120);
    EXPECT_EQ(aec.GetAudioDelay(), 0);
    EXPECT_EQ(aec.GetNumberOfMics(), 1);
    EXPECT_EQ(aec.GetProbeMode(), 0);
    EXPECT_EQ(aec.GetTestMode(), 0);
    EXPECT_EQ(aec.GetVolume_dB(), 0.0f);
    EXPECT_EQ(aec.GetMicGain_dB(), 0.0f);
    EXPECT_EQ(aec.GetMicLevel_dB(), -120.0f);
    EXPECT_NEAR(aec.GetTxAGC_Ref_dB(), -20, 1e-4);
    EXPECT_NEAR(aec.GetTxNoiseMax_dB(), -40, 1e-4);
    EXPECT_NEAR(aec.GetTxAGC_SpeechLevel_dB(), -20, 1e-4);
    EXPECT_NEAR(aec.GetFullBandERL_dB(), 20, 1e-4);
    EXPECT_NEAR(aec.GetFullBandERLE_dB(), 0, 1e-4);
    EXPECT_EQ(aec.GetForgetDecRatio(), 20);
    EXPECT_EQ(aec.GetBandLimitMode(), 0);
    EXPECT_EQ(aec.GetPingFreq1(), 800);
    EXPECT_EQ(aec.GetPingFreq2(), 3000);
    EXPECT_EQ(aec.GetPingDelayMin(), 0);
    EXPECT_EQ(aec.GetPingDelayMax(), 160 * 160);
    EXPECT_EQ(aec.GetMicDelayLineDepthMax(), 31);
    EXPECT_EQ(aec.GetSpkDelayLineDepthMax(), 31);
    // Default enable states for indices 0 to 14; an index outside that range reads as disabled.
    const bool defaults[15] = {1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(aec.GetEnable(i), defaults[i]) << i;
    EXPECT_FALSE(aec.GetEnable(15));
    EXPECT_FALSE(aec.GetEnable(-1));
}

TEST(SBACP, ProbePeriodAndDelaysWithoutAdaptiveDelay)
{
    C_SBACP aec;
    // Milliseconds become 10 ms frames by integer division: 1000 gives 100 and 9 gives 0.
    aec.SetProbePeriod_ms(1000);
    EXPECT_EQ(aec.GetCore()->m_probePeriod, 100);
    aec.SetProbePeriod_ms(9);
    EXPECT_EQ(aec.GetCore()->m_probePeriod, 0);
    aec.SetProbeMode(3);
    EXPECT_EQ(aec.GetProbeMode(), 3);
    aec.GetCore()->SetMinDelay(800);
    // With adaptive delay off, the minimum, current and maximum audio delay all equal the minimum
    // that was set.
    aec.GetCore()->m_echoCanceller.m_enable[ADAPT_DELAY_ENABLE] = false;
    EXPECT_EQ(aec.GetAudioDelayMin(), 800);
    EXPECT_EQ(aec.GetAudioDelay(), 800);
    EXPECT_EQ(aec.GetAudioDelayMax(), 800);
}

// TX before any RX: silence out, the frame waits in the microphone line and comes out first.
TEST(SBACP, TxBeforeRxQueuesTheMicrophone)
{
    C_SBACP aec;
    // The banks alone: no echo filter, no post-filter gains.
    aec.GetCore()->m_echoCanceller.m_enable[AEC_ENABLE] = false;
    aec.GetCore()->m_echoCanceller.m_enable[2] = false;
    // The output starts at 7.0, so the all-zero check proves that TX wrote silence.
    std::vector<float> mic(160, 0.0f), out(160, 7.0f);
    mic[0] = 10000;
    float* mics[1] = {mic.data()};
    aec.ProcessTx(mics, out.data());
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(aec.GetMicDelayLineDepth(), 1);
    std::vector<float> zeros(160, 0.0f), all;
    // Each step adds one microphone frame and takes one, so the depth stays at the single frame
    // queued first; the speaker line is drained in the same step.
    for (int f = 0; f < 6; ++f) {
        auto o = Step(aec, zeros.data(), zeros.data());
        all.insert(all.end(), o.begin(), o.end());
    }
    EXPECT_EQ(aec.GetMicDelayLineDepth(), 1);
    EXPECT_EQ(aec.GetSpkDelayLineDepth(), 0);
    // The queued impulse leads: it comes out of the banks 480 samples after it was read.
    size_t at = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (std::fabs(all[i]) > std::fabs(all[at]))
            at = i;
    EXPECT_EQ(at, 480u);
    // The TX path drops bins 0 and 1, which takes a little off the banks' peak.
    EXPECT_NEAR(all[at], 10000 * 0.9635 * 0.9865 * 0.8474992, 50);
}

TEST(SBACP, RestartEmptiesTheLinesAndKeepsSettings)
{
    C_SBACP aec;
    aec.GetCore()->m_echoCanceller.m_enable[AEC_ENABLE] = false;
    aec.GetCore()->m_rxPath.SetVolume(-6);
    aec.GetCore()->m_testMode = 3;
    std::vector<float> f(160, 100.0f), out(160);
    // Three RX frames and one TX frame leave frames queued in the lines for Restart to empty.
    for (int i = 0; i < 3; ++i)
        aec.ProcessRx(f.data(), out.data());
    float* mics[1] = {f.data()};
    aec.ProcessTx(mics, out.data());
    aec.Restart();
    EXPECT_EQ(aec.GetSpkDelayLineDepth(), 0);
    EXPECT_EQ(aec.GetMicDelayLineDepth(), 0);
    EXPECT_FALSE(aec.GetEnable(AEC_ENABLE));
    EXPECT_NEAR(aec.GetVolume_dB(), -6, 1e-4);
    // Restart returns the test mode to 0 while keeping the enable flags and the volume.
    EXPECT_EQ(aec.GetTestMode(), 0);
}

// Cancellers keep nothing in common: two objects fed interleaved frames each give what they give
// alone.
TEST(SBACP, TwoObjectsInterleavedGiveTheirOutputAlone)
{
    auto speechA = SbacpTest::SpeechLike(160 * 60, 12000, 1);
    auto speechB = SbacpTest::SpeechLike(160 * 61, 6000, 2);
    auto run = [](C_SBACP& aec, const std::vector<float>& spk, const std::vector<float>& mic, int f) {
        // The microphone reads 100 samples into the other signal; at frame 49 it ends at sample
        // 8100, inside both 60- and 61-frame signals.
        return Step(aec, &spk[f * 160], &mic[f * 160 + 100]);
    };
    C_SBACP aloneA, aloneB, a, b;
    for (int f = 0; f < 50; ++f) {
        auto wantA = run(aloneA, speechA, speechB, f);
        auto wantB = run(aloneB, speechB, speechA, f);
        auto gotA = run(a, speechA, speechB, f);
        auto gotB = run(b, speechB, speechA, f);
        // Vector equality demands identical samples, so any state shared between the objects would
        // show up here.
        ASSERT_EQ(gotA, wantA) << f;
        ASSERT_EQ(gotB, wantB) << f;
    }
}

// No microphone: silence out, the speaker line still advances.
TEST(SBACP, ZeroMicrophonesGiveSilence)
{
    C_SBACP aec;
    aec.GetCore()->SetNumberOfMics(0);
    EXPECT_EQ(aec.GetNumberOfMics(), 0);
    // With no microphone the steered index is -1, and it stays -1 after Restart.
    EXPECT_EQ(aec.GetCore()->m_echoCanceller.m_steeredMic, -1);
    aec.Restart();
    EXPECT_EQ(aec.GetCore()->m_echoCanceller.m_steeredMic, -1);
    std::vector<float> spk(160, 500.0f), out(160, 3.0f);
    aec.ProcessRx(spk.data(), spk.data());
    aec.ProcessRx(spk.data(), spk.data());
    // A null microphone array is accepted when no microphone is configured. Two RX frames and one
    // TX frame leave one speaker frame queued.
    aec.ProcessTx(nullptr, out.data());
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(aec.GetSpkDelayLineDepth(), 1);
    EXPECT_EQ(aec.GetMicDelayLineDepth(), 0);
}

TEST(SBACP, TxMuteAndTestModes)
{
    C_SBACP aec;
    std::vector<float> spk(160, 0.0f), mic(160, 0.0f);
    for (int i = 0; i < 160; ++i)
        spk[i] = 1000.0f * std::sin(i * 0.3f), mic[i] = 300.0f * std::cos(i * 0.1f);
    aec.GetCore()->m_echoCanceller.m_enable[RX_LIMITER_ENABLE] = false; // the reference is the input
    aec.GetCore()->m_testMode = 4;
    std::vector<float> rx = spk, rxOut(160), out(160);
    aec.ProcessRx(rx.data(), rxOut.data());
    float* mics[1] = {mic.data()};
    aec.ProcessTx(mics, out.data());
    for (int i = 0; i < 160; ++i)
        ASSERT_NEAR(out[i], mic[i] + rxOut[i], 1e-3);
    aec.GetCore()->m_testMode = 1;
    aec.ProcessRx(rx.data(), rxOut.data());
    aec.ProcessTx(mics, out.data());
    // In test mode 1 the microphone passes unchanged, and RX queues no speaker frame.
    EXPECT_EQ(out, mic);
    EXPECT_EQ(aec.GetSpkDelayLineDepth(), 0);

    aec.GetCore()->m_testMode = 7;
    // With TX mute on under test mode 7, every frame out is silence.
    aec.GetCore()->m_echoCanceller.m_enable[TX_MUTE_ENABLE] = true;
    for (int f = 0; f < 10; ++f) {
        aec.ProcessRx(rx.data(), rxOut.data());
        aec.ProcessTx(mics, out.data());
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
    }
}

} // namespace
