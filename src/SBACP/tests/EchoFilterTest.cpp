// The echo filter on the offline echo scene, with AEC3's figures printed beside.
#include "SBACP/tests/EchoHarness.h"
#include "SBACP/tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace SbacpTest;

struct FarEndCase {
    const char* name;
    bool speech;
    int bulkDelay;
};

class FarEndSingleTalk : public ::testing::TestWithParam<FarEndCase> {};

std::vector<double> RunSbacp(const Scene& scene, bool postFilter, C_SBACP** keep = nullptr, bool defaults = false)
{
    static SbacpCanceller* last = nullptr;
    delete last;
    last = new SbacpCanceller;
    C_EchoCanceller& ec = last->Aec().GetCore()->m_echoCanceller;
    ec.m_enable[C_EchoCanceller::kPostfilter] = postFilter;
    ec.m_enable[C_EchoCanceller::kTxEq] = defaults;
    ec.m_enable[C_EchoCanceller::kTxAgc] = defaults;
    if (keep)
        *keep = &last->Aec();
    return SuppressionPerSecond(RunScene(scene, *last));
}

// From 3 s on: the linear filter alone (post-filter off) 15 dB, with the post-filter 25 dB
// (equaliser and TX AGC off in both), with all defaults 20 dB.
TEST_P(FarEndSingleTalk, EchoSuppressedFromThreeSecondsOn)
{
    const auto& c = GetParam();
    Scene scene;
    const size_t n = 10 * 16000;
    scene.far = AfterSilence(c.speech ? SpeechLike(n, 12000, 3) : WhiteNoise(n, 3000, 3));
    scene.bulkDelay = c.bulkDelay;

    const auto linear = RunSbacp(scene, false);
    C_SBACP* aec = nullptr;
    const auto defaults = RunSbacp(scene, true, nullptr, true);
    const auto full = RunSbacp(scene, true, &aec);
    Aec3Canceller aec3;
    const auto peer = SuppressionPerSecond(RunScene(scene, aec3));
    std::printf("%s: suppression per second (dB)\n  SBACP linear (goal 15 from 3 s): %s\n"
                "  SBACP post-filter (goal 25 from 3 s): %s\n  SBACP all defaults (goal 20 from 3 s): %s\n"
                "  AEC3: %s\n",
                c.name, Figures(linear).c_str(), Figures(full).c_str(), Figures(defaults).c_str(),
                Figures(peer).c_str());
    std::printf("  FullBandERL %.1f dB, FullBandERLE %.1f dB; audio delay %d samples (goal %d +- 320)\n",
                aec->GetFullBandERL_dB(), aec->GetFullBandERLE_dB(), aec->GetAudioDelay(), c.bulkDelay);
    EXPECT_NEAR(aec->GetAudioDelay(), c.bulkDelay, 320);
    for (size_t s = 3; s < linear.size(); ++s) {
        EXPECT_GE(linear[s], 15.0) << "second " << s;
        EXPECT_GE(full[s], 25.0) << "second " << s;
        EXPECT_GE(defaults[s], 20.0) << "second " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, FarEndSingleTalk,
                         ::testing::Values(FarEndCase{"speech, 40 ms", true, 640},
                                           FarEndCase{"white noise, 40 ms", false, 640},
                                           FarEndCase{"speech, no bulk delay", true, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

std::vector<SBACP_Complex> Taps(const C_EchoCanceller& ec)
{
    const auto* t = &ec.m_filter.m_taps[0][0];
    return std::vector<SBACP_Complex>(t, t + C_EchoFilter::kBins * C_EchoFilter::kTaps);
}

bool Same(const std::vector<SBACP_Complex>& a, const std::vector<SBACP_Complex>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].re != b[i].re || a[i].im != b[i].im)
            return false;
    return true;
}

// Held: the taps are what they were, or all zero after a divergence reset.
bool Held(std::vector<SBACP_Complex>& last, const std::vector<SBACP_Complex>& now)
{
    bool zero = true;
    for (const auto& c : now)
        zero = zero && c.re == 0 && c.im == 0;
    const bool held = zero || Same(last, now);
    last = now;
    return held;
}

// Far-end digits hold adaptation (the taps change only by a divergence reset); the suppression afterwards is what it was before them.
TEST(EchoFilter, DigitsOnTheFarEndHoldAdaptation)
{
    Scene scene;
    auto far = SpeechLike(5 * 16000, 12000, 4);
    for (size_t i = 0; i < 16000; ++i)
        far.push_back(float(4000 * (std::sin(2 * M_PI * 697 * double(i) / 16000) +
                                    std::sin(2 * M_PI * 1209 * double(i) / 16000))));
    const auto tail = SpeechLike(3 * 16000, 12000, 5);
    far.insert(far.end(), tail.begin(), tail.end());
    scene.far = AfterSilence(far);

    SbacpCanceller sbacp;
    C_EchoCanceller& ec = sbacp.Aec().GetCore()->m_echoCanceller;
    ec.m_enable[C_EchoCanceller::kPostfilter] = false;
    // Frames 530..630 carry the digits; the aligned reference holds them 4 frames of bulk delay
    // and about 3 frames of filter banks later, the detector's flag acts one frame after that.
    const size_t digitsFrom = 530 + 10, digitsTo = 630 + 6;
    std::vector<size_t> missed;
    int detected = 0;
    std::vector<SBACP_Complex> held;
    bool unchanged = true;
    scene.change = [&](size_t f, EchoPath&) {
        if (f > digitsFrom && f <= digitsTo)
            detected += ec.m_dualTone.m_detect;
        if (f > digitsFrom && f <= digitsTo && !ec.m_dualTone.m_detect)
            missed.push_back(f);
        // The update computed in the frame before the flag rose is applied in the next one.
        if (f == digitsFrom + 1)
            held = Taps(ec);
        if (f > digitsFrom + 1 && f <= digitsTo)
            unchanged = unchanged && Held(held, Taps(ec));
    };
    const auto sup = SuppressionPerSecond(RunScene(scene, sbacp));
    std::printf("suppression per second (dB): %s\nDualTone in %d of %zu digit frames\n", Figures(sup).c_str(),
                detected, digitsTo - digitsFrom);
    EXPECT_GE(detected, int(digitsTo - digitsFrom) * 9 / 10);
    for (size_t f : missed)
        std::printf("no dual tone in frame %zu\n", f);
    EXPECT_TRUE(unchanged);
    EXPECT_GE(sup[7], sup[4] - 3.0);
}

// With freeze set nothing adapts (the taps change only by a divergence reset), the top band falls to 70 and the ERLE ratio creeps back to 1.
TEST(EchoFilter, FreezeStopsAdaptation)
{
    Scene scene;
    scene.far = AfterSilence(SpeechLike(5 * 16000, 12000, 6));
    SbacpCanceller sbacp;
    C_EchoCanceller& ec = sbacp.Aec().GetCore()->m_echoCanceller;
    std::vector<SBACP_Complex> held;
    bool unchanged = true, creeping = true;
    float erle = 0;
    scene.change = [&](size_t f, EchoPath&) {
        if (f == 300)
            ec.m_freeze = sbacp.Aec().GetCore()->m_adaptDelay.m_freeze = true;
        if (f == 302) {
            held = Taps(ec);
            erle = ec.m_filter.m_erle[3];
        }
        if (f > 302) {
            unchanged = unchanged && Held(held, Taps(ec));
            creeping = creeping && ec.m_filter.m_erle[3] >= erle;
            erle = ec.m_filter.m_erle[3];
        }
    };
    RunScene(scene, sbacp);
    std::printf("ERLE ratio of part 3 after 2 s frozen: %.3f\n", erle);
    EXPECT_TRUE(unchanged);
    EXPECT_TRUE(creeping);
    EXPECT_EQ(ec.m_filter.m_spkHighBand, 70);
}

} // namespace
