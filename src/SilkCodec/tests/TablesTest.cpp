/*
 * Checks the constant SILK tables by their shapes and orderings, not by their values. Each
 * cumulative table from AllCdfs must start at 0, end at 65535, never fall, and have its start
 * symbol in range. Each NLSF codebook must have its order and stage sizes, and first-stage vectors
 * that rise strictly. It also checks the counts of the three LTP codebooks, the byte sizes of the
 * two pitch contour tables, and that the cosine table falls monotonically.
 */
#include <gtest/gtest.h>

#include "SilkCodec/SilkTables.h"
#include "SilkCodec/tests/CdfList.h"

namespace {

using SilkCodecTest::AllCdfs;
using SilkCodecTest::CdfCase;

TEST(Tables, EveryCdfStartsAtZeroEndsAt65535NeverFallsAndHasItsSymbols)
{
    const std::vector<CdfCase> cdfs = AllCdfs();
    EXPECT_EQ(cdfs.size(), 113u); // 19 single tables, 4 + 2 + 2 + 10 rows, 44 shell rows, 32 NLSF stages
    for (const CdfCase &c : cdfs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cdf[0], 0);
        // A table for N symbols holds N + 1 entries, so index symbols is the last one.
        EXPECT_EQ(c.cdf[c.symbols], 65535);
        for (int32_t i = 0; i < c.symbols; i++)
            EXPECT_LE(c.cdf[i], c.cdf[i + 1]) << "at " << i;
        EXPECT_GE(c.start, 0);
        // start must name one of the symbols 0..symbols-1, the same range a decode result can
        // take.
        EXPECT_LT(c.start, c.symbols);
    }
}

struct BookCase {
    const char *name;
    const SilkNlsfCodebook *book;
    int32_t order;
    std::vector<int32_t> sizes;
};

class NlsfBook : public testing::TestWithParam<BookCase> {};

TEST_P(NlsfBook, StagesHaveTheirSizesAndFirstStageVectorsRise)
{
    const BookCase &c = GetParam();
    // These are ASSERTs because the stage loop below indexes both c.sizes and book->stage, so a
    // count mismatch must stop the test first.
    ASSERT_EQ(c.book->order, c.order);
    ASSERT_EQ(c.book->stages, static_cast<int32_t>(c.sizes.size()));
    for (int32_t s = 0; s < c.book->stages; s++)
        EXPECT_EQ(c.book->stage[s].size, c.sizes[s]) << "stage " << s;
    const SilkNlsfStage &first = c.book->stage[0];
    for (int32_t v = 0; v < first.size; v++) {
        // Stage vectors are stored flat, order entries each. For order 10, vector 3 starts at 30.
        const int16_t *vec = first.vectorsQ15 + v * c.order;
        EXPECT_GE(vec[0], 0);
        for (int32_t k = 1; k < c.order; k++)
            EXPECT_GT(vec[k], vec[k - 1]) << "vector " << v;
    }
    // minDistQ15 is read as order + 1 entries, one more than the coefficients.
    for (int32_t k = 0; k <= c.order; k++)
        EXPECT_GT(c.book->minDistQ15[k], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Books, NlsfBook,
    testing::Values(BookCase{"Order10Voiced", &SilkTable_Nlsf10Voiced, 10, {64, 16, 8, 8, 8, 16}},
                    BookCase{"Order10Unvoiced", &SilkTable_Nlsf10Unvoiced, 10, {32, 8, 8, 8, 8, 8}},
                    BookCase{"Order16Voiced", &SilkTable_Nlsf16Voiced, 16, {128, 16, 8, 8, 8, 8, 8, 8, 8, 16}},
                    BookCase{"Order16Unvoiced", &SilkTable_Nlsf16Unvoiced, 16, {32, 8, 8, 8, 8, 8, 8, 8, 8, 8}}),
    [](const testing::TestParamInfo<BookCase> &info) { return info.param.name; });

TEST(Tables, LtpCodebooksHold10_20And40FiveTapVectors)
{
    EXPECT_EQ(sizeof(SilkTable_LtpCodebook0Q14) / sizeof(int16_t[5]), 10u);
    EXPECT_EQ(sizeof(SilkTable_LtpCodebook1Q14) / sizeof(int16_t[5]), 20u);
    EXPECT_EQ(sizeof(SilkTable_LtpCodebook2Q14) / sizeof(int16_t[5]), 40u);
    EXPECT_EQ(SilkTable_LtpCodebookSize[0], 10);
    EXPECT_EQ(SilkTable_LtpCodebookSize[1], 20);
    EXPECT_EQ(SilkTable_LtpCodebookSize[2], 40);
    // The merged table for size index 2 is flat and row-major. Row 39, tap 4 is 39 * 5 + 4 = 199,
    // the last of its 200 entries, so this catches a wrong row length.
    EXPECT_EQ(SilkTable_LtpCodebookQ14[2][39 * 5 + 4], SilkTable_LtpCodebook2Q14[39][4]);
}

TEST(Tables, ContourTablesAre4x11And4x34)
{
    // sizeof counts bytes, so 44 and 136 match 4 rows of 11 and 34 only when each entry is one
    // byte.
    EXPECT_EQ(sizeof(SilkTable_PitchContour8), 4u * 11u);
    EXPECT_EQ(sizeof(SilkTable_PitchContour), 4u * 34u);
}

TEST(Tables, CosineTableRunsFrom8192To8192Negative)
{
    EXPECT_EQ(sizeof(SilkTable_CosQ12) / sizeof(SilkTable_CosQ12[0]), 129u);
    EXPECT_EQ(SilkTable_CosQ12[0], 8192);
    // With 129 entries, index 64 is the exact middle, where the table must cross zero.
    EXPECT_EQ(SilkTable_CosQ12[64], 0);
    EXPECT_EQ(SilkTable_CosQ12[128], -8192);
    for (int i = 1; i < 129; i++)
        EXPECT_LT(SilkTable_CosQ12[i], SilkTable_CosQ12[i - 1]);
}

} // namespace
