// Post-filter edge cases on spectra and frames made here.
#include "SBACP/SBACPCore.h"
#include "SBACP/tests/EchoHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace SbacpTest;

TEST(PostFilter, DisabledOnlyBandLimits)
{
    auto core = std::make_unique<C_SBACPCore>();
    C_EchoCanceller& ec = core->m_echoCanceller;
    ec.m_enable[C_EchoCanceller::kPostfilter] = false;
    ec.m_bandLimitBins = 70;
    SBACP_Complex spectrum[160], ref[160] = {};
    for (int k = 0; k < 160; ++k)
        spectrum[k] = SBACP_Complex{float(100 + k), float(-k)};
    ec.PostFilterStep(spectrum, ref, true);
    for (int k = 0; k < 160; ++k) {
        const bool kept = k >= 2 && k < 70;
        EXPECT_EQ(spectrum[k].re, kept ? float(100 + k) : 0.0f) << k;
        EXPECT_EQ(spectrum[k].im, kept ? float(-k) : 0.0f) << k;
    }
}

// After a restart the canceller, comfort noise included, repeats what a new one does (the RX
// dither's generator runs on across restarts, so it is set back here).
TEST(PostFilter, RestartRepeatsTheComfortNoise)
{
    const auto noise = WhiteNoise(100 * 160, 300, 51);
    const std::vector<float> silence(160, 0.0f);
    auto run = [&](C_SBACP& aec) {
        std::vector<float> out(noise.size());
        float rx[160], played[160], mic[160];
        for (size_t f = 0; f < 100; ++f) {
            std::copy(silence.begin(), silence.end(), rx);
            aec.ProcessRx(rx, played);
            std::copy(&noise[f * 160], &noise[f * 160] + 160, mic);
            float* mics[1] = {mic};
            aec.ProcessTx(mics, &out[f * 160]);
        }
        return out;
    };
    C_SBACP fresh, reused;
    const auto first = run(fresh);
    run(reused);
    reused.Restart();
    reused.GetCore()->m_ditherSeed = 12345;
    EXPECT_EQ(run(reused), first);
    const C_PostFilter& pf = reused.GetCore()->m_echoCanceller.m_postFilter;
    EXPECT_GE(pf.m_sadThr, 1.0f);
    EXPECT_LE(pf.m_sadThr, 100.0f);
}

} // namespace
