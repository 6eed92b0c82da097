/*
 * Tests the log benchmark helpers. `NyLogBenchLoopItem` takes the record count as text, runs one
 * profile and prints its result. `ProfileToStr` names a five-field profile. `RunProfile` runs one
 * with a real file. `ResultText` turns a count and elapsed milliseconds into the printed line.
 */
#include "ESS/NoReturnException.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/NyLogBench.h"
#include "TestSupport.h"
#include "Utils/LexicalCast.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

TEST(NyLogBenchTest, LoopItemRunsTheWideProfile)
{
    ::testing::internal::CaptureStdout();
    // The count comes as a string argument; a return of 0 means the run completed.
    EXPECT_EQ(NyLogV2::NyLogBenchLoopItem({"1000"}), 0);
    const std::string line = ::testing::internal::GetCapturedStdout();
    // Usually "Too fast ..." (below 100 ms); a loaded machine may take longer.
    EXPECT_NE(line.find("for profile 'active for load WCharStr; dev null; fmt csv'"), std::string::npos) << line;
}

TEST(NyLogBenchTest, ProfileTexts)
{
    EXPECT_EQ(NyLogV2::ProfileToStr({0, 0, 0, 0, 1}), "active for load CharFormat; dev file; fmt csv");
    EXPECT_EQ(NyLogV2::ProfileToStr({1, 1, 1, 1, 1}), "non-active for load CharStr; dev null; fmt null");
    // A fourth field of 3 names no known formatter and throws instead of returning text.
    EXPECT_THROW(NyLogV2::ProfileToStr({0, 0, 0, 3, 1}), ESS::NoReturnException);
}

// The profiles with the null formatter write every record as empty text: in a file, a line each
// and no header.
TEST(NyLogBenchTest, NullFormatterWritesEveryRecordAsAnEmptyLine)
{
    // The profile installs its own direction, a file; its path comes from the device's `Describe`.
    // The directions are cleared and the start-up ones restored before the file is read.
    const std::string result = NyLogV2::RunProfile({0, 0, 1, 0, 5});
    EXPECT_NE(result.find("for profile 'active for load CharFormat; dev file; fmt null'"), std::string::npos) << result;
    std::wstring path;
    NyLogV2::LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
        ASSERT_EQ(dirs.Items().size(), 1u);
        path = dirs.Items()[0].m_device->Describe();
        dirs.Items().clear();
    });
    NyLogV2Test::RestoreStartupDirections();
    std::string lines;
    // The switch to the profile's direction, the node's level, "Profile: ...", the five records of
    // the load and the node's end.
    for (int i = 0; i < 9; ++i) {
        lines += "\r\n";
    }
    // Only the byte-order mark and nine CRLFs, one per record, with no header line.
    EXPECT_EQ(NyLogV2Test::ReadFile(path), "\xEF\xBB\xBF" + lines);
    std::filesystem::remove(path);
}

struct ResultCase {
    std::uint32_t count;
    std::uint32_t elapsedMs;
    std::string line;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.count << "In" << c.elapsedMs << "Ms";
}

class NyLogBenchResultTest : public ::testing::TestWithParam<ResultCase> {};

// The rate is count times 1000 over elapsed milliseconds: 131072 in 1000 ms gives 131.07K, and
// 1000000 in 500 ms gives 2.00M. Under 1000 it prints as a whole number, and below 100 ms only
// "Too fast".
TEST_P(NyLogBenchResultTest, RateInThousandsOrTooFast)
{
    const ResultCase& c = GetParam();
    EXPECT_EQ(NyLogV2::ResultText({0, 1, 0, 2, c.count}, c.elapsedMs), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NyLogBenchResultTest,
    ::testing::Values(
        ResultCase{1000, 99, "Too fast for profile 'active for load WCharStr; dev null; fmt csv'"},
        ResultCase{100, 1000, "100 rec/sec for profile 'active for load WCharStr; dev null; fmt csv'; elapsed 1000 ms"},
        ResultCase{1000, 1000, "1.00K rec/sec for profile 'active for load WCharStr; dev null; fmt csv'; elapsed 1000 ms"},
        ResultCase{131072, 1000,
                   "131.07K rec/sec for profile 'active for load WCharStr; dev null; fmt csv'; elapsed 1000 ms"},
        ResultCase{1000000, 500, "2.00M rec/sec for profile 'active for load WCharStr; dev null; fmt csv'; elapsed 500 ms"}));

TEST(NyLogBenchTest, NonNumericCountThrows)
{
    // The count must parse as a number; `many` raises `BadLexicalCast`.
    EXPECT_THROW(NyLogV2::NyLogBenchLoopItem({"many"}), BadLexicalCast);
}

}  // namespace
