// Every CDF of the bitstream with its search start and symbol count, for table-wide tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SilkCodec/SilkTables.h"

namespace SilkCodecTest {

// One CDF to test: start is where the symbol search begins, and a CDF of symbols entries has
// symbols + 1 values.
struct CdfCase {
    std::string name;
    const uint16_t *cdf;
    int32_t start;
    int32_t symbols;
};

// Builds the list anew on each call, from the fixed tables first and then from rows and codebook
// stages.
inline std::vector<CdfCase> AllCdfs()
{
    std::vector<CdfCase> list = {
        {"SamplingRate", SilkTable_SamplingRateCdf, 2, 4},
        {"TypeOffset", SilkTable_TypeOffsetCdf, 2, 4},
        {"DeltaGain", SilkTable_DeltaGainCdf, 5, 45},
        {"NlsfInterpolation", SilkTable_NlsfInterpolationCdf, 4, 5},
        {"PitchLag8", SilkTable_PitchLagCdf8, 43, 129},
        {"PitchLag12", SilkTable_PitchLagCdf12, 64, 193},
        {"PitchLag16", SilkTable_PitchLagCdf16, 86, 257},
        {"PitchLag24", SilkTable_PitchLagCdf24, 128, 385},
        {"PitchContour8", SilkTable_PitchContourCdf8, 5, 11},
        {"PitchContour", SilkTable_PitchContourCdf, 17, 34},
        {"Periodicity", SilkTable_PeriodicityCdf, 1, 3},
        {"LtpGain0", SilkTable_LtpGainCdf0, 1, 10},
        {"LtpGain1", SilkTable_LtpGainCdf1, 3, 20},
        {"LtpGain2", SilkTable_LtpGainCdf2, 10, 40},
        {"LtpScale", SilkTable_LtpScaleCdf, 2, 3},
        {"Seed", SilkTable_SeedCdf, 2, 4},
        {"Lsb", SilkTable_LsbCdf, 1, 2},
        {"VadFlag", SilkTable_VadFlagCdf, 1, 2},
        {"FrameTermination", SilkTable_FrameTerminationCdf, 2, 4},
    };
    // The four rows of the joint type-offset CDF, each searched from 2 over 4 symbols.
    for (int i = 0; i < 4; i++)
        list.push_back({"TypeOffsetJoint" + std::to_string(i), SilkTable_TypeOffsetJointCdf[i], 2, 4});
    for (int i = 0; i < 2; i++) {
        // Both gain rows have 64 symbols searched from 32; each rate-level row has 9 searched from
        // 4.
        list.push_back({"Gain" + std::to_string(i), SilkTable_GainCdf[i], 32, 64});
        list.push_back({"RateLevel" + std::to_string(i), SilkTable_RateLevelCdf[i], 4, 9});
    }
    // All ten pulse-count rows have 20 symbols searched from 6.
    for (int i = 0; i < 10; i++)
        list.push_back({"PulseCount" + std::to_string(i), SilkTable_PulseCountCdf[i], 6, 20});
    // maxCount is the largest parent count whose split row is listed for each parent size.
    const struct {
        const char *name;
        const uint16_t *table;
        int maxCount;
    } shells[] = {{"Shell2", SilkTable_ShellCdf2, 6},
                  {"Shell4", SilkTable_ShellCdf4, 8},
                  {"Shell8", SilkTable_ShellCdf8, 12},
                  {"Shell16", SilkTable_ShellCdf16, 18}};
    for (const auto &shell : shells) {
        // A parent count p has p + 1 possible splits, searched from p / 2. For Shell4 with p = 5,
        // the row at offset 5 gets 6 symbols from 2. Counts start at 1, so a count of zero gets no
        // row.
        for (int p = 1; p <= shell.maxCount; p++)
            list.push_back({std::string(shell.name) + "_" + std::to_string(p),
                            shell.table + SilkTable_ShellCdfOffsets[p], p >> 1, p + 1});
    }
    const SilkNlsfCodebook *books[] = {&SilkTable_Nlsf10Voiced, &SilkTable_Nlsf10Unvoiced,
                                       &SilkTable_Nlsf16Voiced, &SilkTable_Nlsf16Unvoiced};
    // Every stage of every NLSF codebook is listed, searched from its middle over its size.
    for (int b = 0; b < 4; b++) {
        for (int s = 0; s < books[b]->stages; s++) {
            const SilkNlsfStage &stage = books[b]->stage[s];
            list.push_back({"Nlsf" + std::to_string(b) + "_" + std::to_string(s), stage.cdf, stage.middle,
                            stage.size});
        }
    }
    return list;
}

} // namespace SilkCodecTest
