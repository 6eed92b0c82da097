// The two filter banks with the spectra left unchanged between them: delay, reconstruction,
// passband, aliasing and DC, on signals made here.
#include "SBACP/Subband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Runs the analysis bank and then the synthesis bank on each 160-sample frame and passes the
// spectrum through unchanged; both banks share one FFT object. A new Banks starts with empty
// filter state, which is why every case builds its own.
class Banks {
public:
    Banks()
    {
        m_fft.Create(160, 80);
        m_analysis.Construct();
        m_synthesis.Construct();
    }
    std::vector<float> Run(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        SBACP_Complex spectrum[160];
        // Only whole frames are processed; any samples past the last whole frame are left at 0 in
        // out.
        for (size_t f = 0; f + 160 <= in.size(); f += 160) {
            m_analysis.Analyse(&in[f], spectrum, m_fft);
            m_synthesis.Synthesise(spectrum, &out[f], m_fft);
        }
        return out;
    }

private:
    C_RealFFT m_fft;
    C_SubbandAnalysis m_analysis;
    C_SubbandSynthesis m_synthesis;
};

TEST(SubbandBanks, ImpulseComesOutThreeFramesLater)
{
    // The impulse goes at the first, a middle and the last sample of a frame, to show that the
    // delay does not depend on where the input falls inside the frame.
    for (int pos : {0, 37, 159}) {
        Banks banks;
        std::vector<float> in(160 * 12, 0.0f);
        in[pos] = 1.0f;
        auto out = banks.Run(in);
        auto peak = std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        // at is the delay in samples; the goal of 480 is three frames of 160.
        int at = int(peak - out.begin()) - pos;
        // The banks' own peak: the high-pass and the output filter start their impulse responses
        // with 0.9865 and 0.8474992.
        double own = *peak / (0.9865 * 0.8474992);
        std::printf("impulse at %d: after %d samples, the banks' own peak %.4f (goal: 480, about 0.96)\n", pos, at,
                    own);
        EXPECT_EQ(at, 480);
        EXPECT_NEAR(own, 0.96, 0.02);
    }
}

// Least-squares fit of a sine at f over out[from..to): amplitude and residual power ratio.
void FitTone(const std::vector<float>& out, double f, size_t from, size_t to, double& amplitude, double& residualDb)
{
    // Sets up the normal equations for out ≈ a·cos + b·sin over the range, using sums of products
    // of the basis sines and of the data with them.
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (size_t i = from; i < to; ++i) {
        double c = std::cos(2 * M_PI * f * double(i) / 16000), s = std::sin(2 * M_PI * f * double(i) / 16000);
        cc += c * c, ss += s * s, cs += c * s, yc += out[i] * c, ys += out[i] * s;
    }
    double det = cc * ss - cs * cs;
    // Solves the 2×2 system by Cramer's rule; det stays nonzero because the range spans many
    // samples of a non-zero frequency.
    double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    double res = 0, fit = 0;
    for (size_t i = from; i < to; ++i) {
        double c = std::cos(2 * M_PI * f * double(i) / 16000), s = std::sin(2 * M_PI * f * double(i) / 16000);
        double model = a * c + b * s;
        fit += model * model;
        res += (out[i] - model) * (out[i] - model);
    }
    amplitude = std::sqrt(a * a + b * b);
    // The residual is floored at 1e−30 so that a perfect fit gives a very low dB value instead of
    // log10(0); the result is residual power over fitted power.
    residualDb = 10 * std::log10(std::max(res, 1e-30) / fit);
}

// A sine stepped across the band: passband flatness and everything that is not the sine
// (aliasing, imaging, reconstruction error).
TEST(SubbandBanks, SteppedSineIsFlatAndClean)
{
    const double amplitude = 10000;
    double at1k = 0, worstGainDb = 0, worstAliasDb = -200, worstAliasF = 0;
    std::vector<double> freqs;
    // Steps of 193.7 Hz give 41 frequencies from 150 Hz up to 7898 Hz; 1000 Hz is then added as
    // the reference.
    for (double f = 150; f < 8000; f += 193.7)
        freqs.push_back(f);
    freqs.push_back(1000);
    std::vector<std::pair<double, double>> gains;
    for (double f : freqs) {
        Banks banks;
        std::vector<float> in(160 * 40);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(amplitude * std::sin(2 * M_PI * f * double(i) / 16000));
        auto out = banks.Run(in);
        double a, residualDb;
        // The fit starts at frame 15 (2400 samples), well after the 480-sample delay, so the first
        // part of the response stays out of it.
        FitTone(out, f, 160 * 15, out.size(), a, residualDb);
        gains.emplace_back(f, a / amplitude);
        // The exact comparison works because 1000 is pushed as an exact value and none of the
        // stepped frequencies equals it.
        if (f == 1000)
            at1k = a / amplitude;
        if (residualDb > worstAliasDb)
            worstAliasDb = residualDb, worstAliasF = f;
    }
    double worstF = 0;
    for (auto [f, g] : gains) {
        // Flatness is judged only from 300 Hz to 7 kHz, but aliasing above was judged at every
        // frequency.
        if (f < 300 || f > 7000)
            continue;
        // The gain is taken relative to the 1 kHz gain, in dB; for example a ratio of 0.9 is about
        // −0.92 dB.
        double db = 20 * std::log10(g / at1k);
        if (std::fabs(db) > std::fabs(worstGainDb))
            worstGainDb = db, worstF = f;
    }
    std::printf("TX banks 300 Hz..7 kHz: largest deviation from 1 kHz %.2f dB at %.0f Hz (goal within 1.5 dB)\n",
                worstGainDb, worstF);
    std::printf("TX banks stepped sine 150 Hz..7.9 kHz: aliasing and imaging at most %.1f dB below the sine "
                "(at %.0f Hz; goal 40 dB or more)\n", -worstAliasDb, worstAliasF);
    EXPECT_LE(std::fabs(worstGainDb), 1.5);
    EXPECT_LE(worstAliasDb, -40);
}

TEST(SubbandBanks, RemovesDcAndLeavesNoDenormalsOnSilence)
{
    Banks banks;
    // The input is 100 frames (1 s) of constant 20000, followed by 100 frames of zeros.
    std::vector<float> in(160 * 200, 20000.0f);
    std::fill(in.begin() + 160 * 100, in.end(), 0.0f);
    auto out = banks.Run(in);
    double dc = 0;
    // Only the last 0.2 s of the DC part is checked, from 0.8 s to 1 s.
    for (size_t i = 160 * 80; i < 160 * 100; ++i)
        dc = std::max(dc, double(std::fabs(out[i])));
    std::printf("TX banks: DC of 20000 leaves at most %.3g after 0.8 s\n", dc);
    EXPECT_LT(dc, 1.0);
    for (size_t i = 160 * 100; i < out.size(); ++i)
        ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL) << i;
    // Long digital silence ends in exact zeros.
    std::vector<float> silence(160 * 400, 0.0f);
    // The same banks go on with 400 more frames, so the filter state left by the earlier run
    // carries into this silence.
    auto tail = banks.Run(silence);
    EXPECT_EQ(tail.back(), 0.0f);
}

} // namespace
