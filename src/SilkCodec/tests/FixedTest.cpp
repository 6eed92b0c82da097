/*
 * Checks the fixed-point helpers against hand-worked values: multiplies that keep only high bits,
 * rounding shifts, saturating and wrapping adds and shifts, log and linear scales with 128 steps
 * per octave, inverse, division and square root, and the shifted frame energy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SilkCodec/SilkFixed.h"

namespace {

TEST(Fixed, MultiplyHighRoundingShiftsAndSaturation)
{
    // MulWB keeps bits 16 and up of the product with a 16-bit coefficient: (196608 × 2) >> 16 = 6,
    // and the floor makes 1 × −1 come out as −1 rather than 0.
    EXPECT_EQ(SilkFix_MulWB(3 * 65536, 2), 6);
    EXPECT_EQ(SilkFix_MulWB(1, -1), -1); // floor of -1/65536
    EXPECT_EQ(SilkFix_MulWB(INT32_MAX, 32767), 1073709055);
    EXPECT_EQ(SilkFix_MulWB(65536, 0x18000), -32768); // only the low 16 bits of the coefficient
    EXPECT_EQ(SilkFix_MulWW(1 << 20, 3 << 16), 3 << 20);
    // RshiftRound adds half a step before the arithmetic shift: (5 + 1) >> 1 = 3, (−5 + 1) >> 1 =
    // −2, (−6 + 2) >> 2 = −1.
    EXPECT_EQ(SilkFix_RshiftRound(5, 1), 3);
    EXPECT_EQ(SilkFix_RshiftRound(-5, 1), -2); // half up
    EXPECT_EQ(SilkFix_RshiftRound(6, 2), 2);
    EXPECT_EQ(SilkFix_RshiftRound(-6, 2), -1);
    EXPECT_EQ(SilkFix_Sat16(40000), 32767);
    EXPECT_EQ(SilkFix_Sat16(-40000), -32768);
    EXPECT_EQ(SilkFix_AddWrap(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(SilkFix_Shl(-1, 4), -16);
    EXPECT_EQ(SilkFix_ShlSat32(1 << 30, 2), (INT32_MAX >> 2) << 2);
    EXPECT_EQ(SilkFix_AddSat32(INT32_MAX, 5), INT32_MAX);
}

TEST(Fixed, LogAndLinearScalesAgreeWithTheirMathematics)
{
    // 2048 is 16 octaves of 128 steps, so 2^16 = 65536; negative input gives 0 and 3968 (31
    // octaves) saturates to INT32_MAX.
    EXPECT_EQ(SilkFix_Log2Lin(16 * 128), 65536);
    EXPECT_EQ(SilkFix_Log2Lin(-1), 0);
    EXPECT_EQ(SilkFix_Log2Lin(3968), INT32_MAX);
    EXPECT_EQ(SilkFix_Lin2Log(65536), 16 * 128);
    EXPECT_EQ(SilkFix_Lin2Log(1), 0);
    for (int32_t y = 1280; y < 3968; y += 37) { // from 1024 up: integer results are then precise
        const double exact = std::pow(2.0, y / 128.0);
        EXPECT_NEAR(SilkFix_Log2Lin(y) / exact, 1.0, 0.01) << y;
    }
    for (int32_t x : {3, 100, 4097, 1 << 20, 123456789}) {
        EXPECT_NEAR(SilkFix_Lin2Log(x), 128.0 * std::log2(x), 1.0) << x;
    }
}

TEST(Fixed, InverseDivisionAndSquareRoot)
{
    // The result is 2^32 divided by the input: 2^32 / 65536 = 65536 and 2^32 / 6553600 ≈ 655.36.
    EXPECT_NEAR(SilkFix_InverseVarQ(65536, 32), 65536, 1);
    EXPECT_NEAR(SilkFix_InverseVarQ(6553600, 32), 655, 1);
    // 21000 / 700 = 30, which in Q16 is 30 × 65536; the reverse, 700 / 21000 × 65536, is about
    // 2184.5.
    EXPECT_EQ(SilkFix_DivVarQ(21000, 700, 16), 30 * 65536);
    EXPECT_NEAR(SilkFix_DivVarQ(700, 21000, 16), 2184.5, 1);
    EXPECT_NEAR(SilkFix_DivVarQ(-1000, 3, 8), -1000.0 / 3 * 256, 2);
    EXPECT_EQ(SilkFix_SqrtApprox(0), 0);
    EXPECT_NEAR(SilkFix_SqrtApprox(1 << 20), 1024, 20);
    EXPECT_NEAR(SilkFix_SqrtApprox(2000000), std::sqrt(2000000.0), 0.02 * std::sqrt(2000000.0));
}

TEST(Fixed, EnergyTakesTheSmallestEvenShiftBelow2To30)
{
    std::vector<int16_t> quiet(480, 1000), loud(480, 30000);
    int32_t energy = 0;
    int shift = -1;
    SilkFix_Energy(&energy, &shift, quiet.data(), 480);
    // 480 × 1000² = 480000000 already lies below 2^30 = 1073741824, so no shift is taken.
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(energy, 480000000);
    SilkFix_Energy(&energy, &shift, loud.data(), 480);
    // 480 × 30000² = 4.32e11; a shift of 8 still leaves 1.6875e9, above 2^30, so 10 is the
    // smallest even shift that fits. Each square is shifted before it is summed: 900000000 >> 10 =
    // 878906, and 480 × 878906 = 421874880 rather than 421875000.
    EXPECT_EQ(shift, 10);
    EXPECT_EQ(energy, 421874880);
}

} // namespace
