/*
 * Checks the canceller's three transforms against direct sums computed in double precision:
 * complex plans made by Create(N1, N) for N = N1 times M, real plans of 2Nc samples giving Nc
 * packed bins, and a cosine plan giving 2N values. Each plan is checked on random input for an
 * error of at most 1e-5 of the largest reference value, and on inputs whose transforms are known
 * exactly. A Create that fails must leave every later call without effect on the output.
 */
#include "SBACP/FFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Cd = std::complex<double>;

// Direct O(N^2) transform with exponent sign `sign`; reducing i*k modulo n keeps the angle below 2
// pi, so large products cost no precision.
std::vector<Cd> Dft(const std::vector<Cd>& x, int sign)
{
    const size_t n = x.size();
    std::vector<Cd> y(n);
    for (size_t k = 0; k < n; ++k) {
        Cd acc = 0;
        for (size_t i = 0; i < n; ++i)
            acc += x[i] * std::polar(1.0, sign * 2 * M_PI * double((i * k) % n) / double(n));
        y[k] = acc;
    }
    return y;
}

// Largest deviation relative to the largest reference bin.
double RelError(const std::vector<SBACP_Complex>& got, const std::vector<Cd>& want)
{
    // The largest bin error is divided by the largest reference magnitude, which makes the figure
    // independent of the input's scale.
    double peak = 0, err = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::abs(want[i]));
        err = std::max(err, std::abs(Cd(got[i].re, got[i].im) - want[i]));
    }
    return err / peak;
}

// A fixed seed makes each case repeat exactly; real and imaginary parts are uniform in
// -1000..1000.
std::vector<Cd> RandomVector(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1000, 1000);
    std::vector<Cd> x(n);
    for (auto& v : x)
        v = Cd(dist(gen), dist(gen));
    return x;
}

// The plans take floats, while the reference is summed from the unrounded doubles, so the float
// rounding of the input counts toward the error too.
std::vector<SBACP_Complex> ToFloat(const std::vector<Cd>& x)
{
    std::vector<SBACP_Complex> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = SBACP_Complex{float(x[i].real()), float(x[i].imag())};
    return out;
}

// Parameters are (N1, M), and the transform size is N1 * M; the instantiation below runs all 24
// pairs.
class ComplexSizes : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ComplexSizes, MatchesDirectDftBothWays)
{
    const int n1 = std::get<0>(GetParam()), m = std::get<1>(GetParam());
    const int n = n1 * m;
    C_FFT plan;
    ASSERT_TRUE(plan.Create(n1, n));
    // The seed differs for each pair, e.g. N1 = 20, M = 1 gives 2001.
    auto x = RandomVector(n, unsigned(n1 * 100 + m));
    for (int sign : {-1, 1}) {
        // Each pass starts from a fresh float copy, and the result is compared with a sum over x,
        // so the outcome does not depend on whether a call changes its input.
        auto in = ToFloat(x);
        std::vector<SBACP_Complex> out(n);
        // Inverse is compared with the unscaled sum of sign +1, so neither direction may divide by
        // N.
        if (sign < 0)
            plan.Forward(out.data(), in.data());
        else
            plan.Inverse(out.data(), in.data());
        double err = RelError(out, Dft(x, sign));
        std::printf("complex N1=%d M=%d %s: error %.2e of the largest bin (goal 1e-5)\n", n1, m,
                    sign < 0 ? "forward" : "inverse", err);
        EXPECT_LE(err, 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(AllSupported, ComplexSizes,
                         testing::Combine(testing::Values(20, 40, 60, 80), testing::Values(1, 2, 4, 8, 12, 16)));

// An impulse must give a flat spectrum of ones, and e^(2 pi i n / N) must give N at bin 1 and zero
// elsewhere. A forward then inverse pass returns N times the input, since neither direction
// scales.
TEST(FFT, ImpulseAndSingleToneAndRoundTrip)
{
    const int n = 160;
    C_FFT plan;
    ASSERT_TRUE(plan.Create(80, n));
    std::vector<SBACP_Complex> in(n, SBACP_Complex{0, 0}), out(n);
    in[0].re = 1;
    plan.Forward(out.data(), in.data());
    for (auto v : out) {
        EXPECT_NEAR(v.re, 1, 1e-6);
        EXPECT_NEAR(v.im, 0, 1e-6);
    }
    for (int i = 0; i < n; ++i)
        in[i] = SBACP_Complex{float(std::cos(2 * M_PI * i / n)), float(std::sin(2 * M_PI * i / n))};
    plan.Forward(out.data(), in.data());
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(out[k].re, k == 1 ? n : 0, 2e-4) << k;
        EXPECT_NEAR(out[k].im, 0, 2e-4) << k;
    }
    auto x = ToFloat(RandomVector(n, 7));
    auto copy = x;
    std::vector<SBACP_Complex> back(n);
    plan.Forward(out.data(), copy.data());
    plan.Inverse(back.data(), out.data());
    for (int i = 0; i < n; ++i) {
        // The tolerance is absolute: values reach about 160 * 1000.
        EXPECT_NEAR(back[i].re, n * x[i].re, 0.05);
        EXPECT_NEAR(back[i].im, n * x[i].im, 0.05);
    }
}

TEST(FFT, UnsupportedSizeLeavesOutputUntouched)
{
    C_FFT plan;
    // 240 / 80 = 3 is not a supported factor; the pair (30, 60) is rejected as well.
    EXPECT_FALSE(plan.Create(80, 240)); // N / N1 = 3
    EXPECT_FALSE(plan.Create(30, 60));
    std::vector<SBACP_Complex> in(240, SBACP_Complex{1, 2}), out(240, SBACP_Complex{-7, 9});
    // After the failed Create both directions must leave `out` at its fill value.
    plan.Forward(out.data(), in.data());
    plan.Inverse(out.data(), in.data());
    for (auto v : out) {
        EXPECT_EQ(v.re, -7);
        EXPECT_EQ(v.im, 9);
    }
    C_RealFFT real;
    EXPECT_FALSE(real.Create(240, 80));
    std::vector<float> samples(480, 1.0f);
    real.Forward(out.data(), samples.data());
    EXPECT_EQ(out[0].re, -7);
}

// Real transforms of 2Nc points for each complex size that the canceller uses and a few more.
class RealSizes : public testing::TestWithParam<std::tuple<int, int>> {};

// A real plan of Nc bins takes 2Nc samples; the reference is the complex sum over the same samples
// with zero imaginary parts.
TEST_P(RealSizes, ForwardMatchesDefinitionAndInverseRestores)
{
    const int nc = std::get<0>(GetParam()), n1 = std::get<1>(GetParam());
    const int n = 2 * nc;
    C_RealFFT plan;
    ASSERT_TRUE(plan.Create(nc, n1));
    std::mt19937 gen{unsigned(nc)};
    std::uniform_real_distribution<double> dist(-32768, 32767);
    std::vector<Cd> x(n);
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i) {
        in[i] = float(dist(gen));
        x[i] = in[i];
    }
    auto want = Dft(x, -1);
    // Bins 0..Nc-1 are kept. For real input, bins 0 and Nc are both real, so bin Nc's value goes
    // into bin 0's imaginary part. For Nc = 160, want[160].re becomes packed[0].im.
    std::vector<Cd> packed(want.begin(), want.begin() + nc);
    packed[0] = Cd(want[0].real(), want[nc].real());
    std::vector<float> work = in;
    std::vector<SBACP_Complex> bins(nc);
    plan.Forward(bins.data(), work.data());
    double err = RelError(bins, packed);
    std::printf("real %d points: forward error %.2e of the largest bin (goal 1e-5)\n", n, err);
    EXPECT_LE(err, 1e-5);

    std::vector<float> back(n);
    // Unlike the complex pair, the real inverse must return the input itself, and the error is
    // measured against full scale, 32768.
    plan.Inverse(back.data(), bins.data());
    double worst = 0;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::fabs(double(back[i]) - in[i]));
    std::printf("real %d points: inverse(forward(x)) error %.2e of full scale\n", n, worst / 32768);
    EXPECT_LE(worst / 32768, 1e-5);
}

// Pairs (Nc, N1); the complex sizes behind them are 160 = 80 x 2, 80 = 80 x 1, 80 = 40 x 2, 240 =
// 60 x 4 and 320 = 20 x 16.
INSTANTIATE_TEST_SUITE_P(Sizes, RealSizes,
                         testing::Values(std::make_tuple(160, 80), std::make_tuple(80, 80),
                                         std::make_tuple(80, 40), std::make_tuple(240, 60),
                                         std::make_tuple(320, 20)));

// A constant 3 over 320 samples has only DC, 960, in bins[0].re. An alternating +-3 has only the
// Nyquist term, 960, which lands in bins[0].im.
TEST(RealFFT, ConstantAndAlternatingPackIntoBinZero)
{
    const int nc = 160;
    C_RealFFT plan;
    ASSERT_TRUE(plan.Create(nc, 80));
    std::vector<float> in(2 * nc, 3.0f);
    std::vector<SBACP_Complex> bins(nc);
    plan.Forward(bins.data(), in.data());
    EXPECT_NEAR(bins[0].re, 2 * nc * 3.0, 1e-3);
    EXPECT_NEAR(bins[0].im, 0, 1e-3);
    for (int k = 1; k < nc; ++k)
        EXPECT_LT(std::abs(bins[k].re) + std::abs(bins[k].im), 1e-3) << k;
    for (int i = 0; i < 2 * nc; ++i)
        in[i] = i % 2 ? -3.0f : 3.0f;
    plan.Forward(bins.data(), in.data());
    EXPECT_NEAR(bins[0].re, 0, 1e-3);
    EXPECT_NEAR(bins[0].im, 2 * nc * 3.0, 1e-3);
}

class CosSizes : public testing::TestWithParam<std::tuple<int, int>> {};

// The expected output is out[m] = v[0] + 2 * sum over k >= 1 of v[k] cos(pi k m / N), for m in
// 0..2N-1; k*m is reduced modulo 2N to keep the angle small.
TEST_P(CosSizes, MatchesDefinition)
{
    const int n = std::get<0>(GetParam()), n1 = std::get<1>(GetParam());
    C_CosFFT plan;
    ASSERT_TRUE(plan.Create(n, n1));
    std::mt19937 gen{unsigned(n)};
    std::uniform_real_distribution<double> dist(-100, 100);
    std::vector<float> v(n), out(2 * n);
    for (auto& e : v)
        e = float(dist(gen));
    plan.Transform(out.data(), v.data());
    double peak = 0, err = 0;
    for (int m = 0; m < 2 * n; ++m) {
        double y = v[0];
        for (int k = 1; k < n; ++k)
            y += 2 * v[k] * std::cos(M_PI * double((k * m) % (2 * n)) / n);
        peak = std::max(peak, std::fabs(y));
        err = std::max(err, std::fabs(y - out[m]));
    }
    std::printf("cosine %d points: error %.2e of the largest value (goal 1e-5)\n", n, err / peak);
    EXPECT_LE(err / peak, 1e-5);

    // Unit vectors: v[0] alone gives ones, v[1] alone 2 cos(pi m / N).
    std::fill(v.begin(), v.end(), 0.0f);
    v[0] = 1;
    plan.Transform(out.data(), v.data());
    for (int m = 0; m < 2 * n; ++m)
        EXPECT_NEAR(out[m], 1, 1e-5);
    v[0] = 0;
    v[1] = 1;
    plan.Transform(out.data(), v.data());
    for (int m = 0; m < 2 * n; ++m)
        EXPECT_NEAR(out[m], 2 * std::cos(M_PI * m / n), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CosSizes,
                         testing::Values(std::make_tuple(160, 80), std::make_tuple(80, 40), std::make_tuple(320, 80)));

} // namespace
