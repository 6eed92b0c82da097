// Near-end speech through the canceller, alone and over converged far-end speech: how much of it
// the output keeps (projection of the aligned output on the known near end), and the talk state.
#include "SBACP/tests/EchoHarness.h"
#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace SbacpTest;

// Gain in dB of the near end in the output over [from, to): the projection of the output on the
// near end as it would leave without echo processing (`ref`), at the lag in [lo, hi] that fits best.
double NearEndGainDb(const std::vector<float>& out, const std::vector<float>& ref, size_t from, size_t to,
                     size_t lo, size_t hi)
{
    double best = -1e9;
    for (size_t lag = lo; lag <= hi; ++lag) {
        double cross = 0, energy = 0;
        for (size_t n = from; n < to && n + lag < out.size(); ++n) {
            cross += double(out[n + lag]) * ref[n];
            energy += double(ref[n]) * ref[n];
        }
        best = std::max(best, cross / energy);
    }
    return 20 * std::log10(std::max(best, 1e-6));
}

// The near end through the filter banks alone (echo filter and post-filter off, no far end),
// moved back by the banks' 480 samples.
std::vector<float> ThroughBanks(const std::vector<float>& near)
{
    Scene scene;
    scene.far.assign(near.size(), 0.0f);
    scene.near = near;
    SbacpCanceller c;
    C_EchoCanceller& ec = c.Aec().GetCore()->m_echoCanceller;
    ec.m_enable[C_EchoCanceller::kAec] = false;
    ec.m_enable[C_EchoCanceller::kPostfilter] = false;
    auto out = RunScene(scene, c).out;
    out.erase(out.begin(), out.begin() + 480);
    out.resize(near.size(), 0.0f);
    return out;
}

double Db(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0;
    for (size_t n = from; n < to; ++n)
        e += double(x[n]) * x[n];
    return 10 * std::log10(e + 1e-9);
}

// Microphone echo over output power in [from, to), in dB.
double SuppressionDb(const SceneResult& r, size_t from, size_t to)
{
    return Db(r.echo, from, to) - Db(r.out, from, to);
}

C_EchoCanceller& Defaults(SbacpCanceller& c)
{
    C_EchoCanceller& ec = c.Aec().GetCore()->m_echoCanceller;
    ec.m_enable[C_EchoCanceller::kTxEq] = false;
    ec.m_enable[C_EchoCanceller::kTxAgc] = false;
    return ec;
}

TEST(DoubleTalk, NearEndPassesOverConvergedFarEnd)
{
    // Far end from 0.3 s to 10.3 s; near end from 6.3 s to 8.3 s.
    Scene scene;
    scene.far = AfterSilence(SpeechLike(10 * 16000, 12000, 12));
    const size_t from = 6 * 16000 + 4800, to = from + 2 * 16000;
    scene.near.assign(scene.far.size(), 0.0f);
    // Another talker: a higher voice.
    const auto near = SpeechLike(2 * 16000, 8000, 13, 240);
    std::copy(near.begin(), near.end(), scene.near.begin() + from);

    SbacpCanceller sbacp;
    C_EchoCanceller& ec = Defaults(sbacp);
    int doubleTalk = 0, frames = 0;
    scene.change = [&](size_t f, EchoPath&) {
        if (f * 160 >= from + 4800 && f * 160 < to + 480) {
            ++frames;
            doubleTalk += ec.m_talkState == 3;
        }
    };
    const auto r = RunScene(scene, sbacp);
    const auto ref = ThroughBanks(scene.near);
    const double gain = NearEndGainDb(r.out, ref, from, to, 470, 490);
    const double before = SuppressionDb(r, from - 16000, from);
    // The second after starts once the near end has left the banks' 960-sample window.
    const double after = SuppressionDb(r, to + 1600, to + 1600 + 16000);
    std::printf("near end over far end: %.1f dB (goal -6 or more); TalkState 3 in %d of %d frames; "
                "suppression of the far-end second before %.1f dB, after %.1f dB (goal within 6 dB)\n",
                gain, doubleTalk, frames, before, after);
    Aec3Canceller aec3;
    const auto peer = RunScene(scene, aec3);
    const double peerGain = NearEndGainDb(peer.out, scene.near, from, to, 0, 200);
    std::printf("AEC3: near end %.1f dB; suppression before %.1f dB, after %.1f dB\n", peerGain,
                SuppressionDb(peer, from - 16000, from), SuppressionDb(peer, to + 1600, to + 1600 + 16000));
    EXPECT_GE(gain, -6.0);
    EXPECT_GT(doubleTalk, 0);
    EXPECT_NEAR(after, before, 6.0);
}

TEST(DoubleTalk, NearEndAloneLosesLittle)
{
    Scene scene;
    scene.far.assign(5 * 16000, 0.0f);
    scene.near = SpeechLike(5 * 16000, 8000, 14);
    SbacpCanceller sbacp;
    Defaults(sbacp);
    const auto r = RunScene(scene, sbacp);
    const double gain = NearEndGainDb(r.out, ThroughBanks(scene.near), 16000, 5 * 16000 - 800, 470, 490);
    Aec3Canceller aec3;
    const double peer = NearEndGainDb(RunScene(scene, aec3).out, scene.near, 16000, 5 * 16000 - 800, 0, 200);
    std::printf("near end alone: %.1f dB (goal -3 or more); AEC3 %.1f dB; output %.1f dB vs near end %.1f dB\n",
                gain, peer, Db(r.out, 16000, 5 * 16000), Db(r.near, 16000, 5 * 16000));
    EXPECT_GE(gain, -3.0);
}

} // namespace
