#include "ESS/NoReturnException.h"
#include "NyLogV2/NyLogBench.h"
#include "TestSupport.h"
#include "Utils/LexicalCast.h"

#include <gtest/gtest.h>

namespace {

TEST(NyLogBenchTest, LoopItemRunsTheWideProfile)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(NyLogV2::NyLogBenchLoopItem({"1000"}), 0);
    const std::string line = ::testing::internal::GetCapturedStdout();
    // Usually "Too fast ..." (below 100 ms); a loaded machine may take longer.
    EXPECT_NE(line.find("for profile 'active for load WCharStr; dev null; fmt csv'"), std::string::npos) << line;
}

TEST(NyLogBenchTest, ProfileTexts)
{
    EXPECT_EQ(NyLogV2::ProfileToStr({0, 0, 0, 0, 1}), "active for load CharFormat; dev file; fmt csv");
    EXPECT_EQ(NyLogV2::ProfileToStr({1, 1, 1, 1, 1}), "non-active for load CharStr; dev null; fmt null");
    EXPECT_THROW(NyLogV2::ProfileToStr({0, 0, 0, 3, 1}), ESS::NoReturnException);
}

TEST(NyLogBenchTest, RateLineOfALongerRun)
{
    const std::string line = NyLogV2::RunProfile({0, 1, 1, 1, 2000000});
    EXPECT_NE(line.find(" rec/sec for profile 'active for load CharStr; dev null; fmt null'; elapsed "), std::string::npos)
        << line;
}

TEST(NyLogBenchTest, NonNumericCountThrows)
{
    EXPECT_THROW(NyLogV2::NyLogBenchLoopItem({"many"}), BadLexicalCast);
}

}  // namespace
