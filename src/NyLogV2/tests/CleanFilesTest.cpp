/*
 * Tests the log clean-up. Each test builds files of known size and age in a fresh temporary
 * folder, runs CleanLogFiles, CleanFiles or CleanFilesByJson, and checks which files survive, the
 * count returned and the records captured through NyLogV2Test::CaptureAll. The checks expect files
 * to be ranked by last-write time, newest first, so a larger age puts a file further down and
 * nearer removal. The lock tests force an error through SetLockErrorForTest and set it back to 0
 * straight after the call.
 */
#include "ESS/Exception.h"
#include "NyLogV2/Setup/CleanFiles.h"
#include "TestSupport.h"
#include "Utils/JsonNode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace {

namespace fs = std::filesystem;
using NyLogV2Test::MakeTempDir;

class CleanFilesTest : public ::testing::Test {
protected:
    // Each test gets its own folder, so Count() and the removal checks see only the files made
    // here.
    void SetUp() override { m_dir = MakeTempDir("clean"); }

    // A file of mib MiB whose last write lies age seconds back.
    fs::path MakeFile(const fs::path& path, int age, std::uintmax_t mib = 1)
    {
        fs::create_directories(path.parent_path());
        // Creating the file empty and then resizing it gives exactly mib * 1048576 bytes without
        // writing any data, so a limit in MiB is crossed at a known file.
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, mib * 1048576);
        // The age is set last so that the resize cannot move the last-write time back to now.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
        return path;
    }

    int Count()
    {
        int n = 0;
        // The walk is recursive, so files in subfolders are counted too.
        for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
            n += e.is_regular_file() ? 1 : 0;
        }
        return n;
    }

    fs::path m_dir;
};

// 25 files aged 100..124 s, plus a current file aged 1,000,000 s, the oldest of all. A count limit
// of 20 removes log_20..log_24, the five oldest numbered files, but the current file stays even
// though age alone would remove it first.
TEST_F(CleanFilesTest, KeepsTheNewestByCountAndNeverTheCurrentFile)
{
    for (int i = 0; i < 25; ++i) {
        MakeFile(m_dir / ("log_" + std::to_string(i) + ".log"), 100 + i);
    }
    const fs::path current = MakeFile(m_dir / "log_current.log", 1000000);
    AppUtils::LogConfigValues config;
    config.m_limits = {20, 750, 0};
    auto capture = NyLogV2Test::CaptureAll();
    AppUtils::CleanLogFiles(config, current.wstring());
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Info|CleanLogFiles 5 file(s) was(were) deleted.").size(), 1u);
    EXPECT_TRUE(fs::exists(current));
    // 20 kept numbered files plus the current one.
    EXPECT_EQ(Count(), 21);
    EXPECT_TRUE(fs::exists(m_dir / "log_19.log"));
    EXPECT_FALSE(fs::exists(m_dir / "log_20.log"));
}

// Ten 1 MiB files aged 100..109 s, with f0 the newest. With 3 MiB allowed, f0..f2 bring the
// remainder from 3 down to exactly 0 and are kept. f3 is the first to cross the limit, so f3..f9,
// seven files, are removed, well under the count limit of 20.
TEST_F(CleanFilesTest, SizeLimitRemovesFromTheFirstFileThatCrossesIt)
{
    for (int i = 0; i < 10; ++i) {
        MakeFile(m_dir / ("f" + std::to_string(i) + ".log"), 100 + i);
    }
    AppUtils::CleanFilesParams rule;
    rule.DirPath = m_dir.wstring();
    rule.RemainFilesCnt = 20;
    rule.MaxFilesSizeMb = 3;
    EXPECT_EQ(AppUtils::CleanFiles(rule), 7);
    EXPECT_TRUE(fs::exists(m_dir / "f2.log"));  // takes the remainder to exactly 0
    EXPECT_FALSE(fs::exists(m_dir / "f3.log"));
}

// One count applies across the folder and its subfolder together. a.log, at 10 s, is the newest
// and is kept. Both files under sub are removed, which gives 2; a separate count for each folder
// would have kept b.log.
TEST_F(CleanFilesTest, SubfoldersAreCleanedWithTheSameRule)
{
    MakeFile(m_dir / "a.log", 10);
    MakeFile(m_dir / "sub" / "b.log", 20);
    MakeFile(m_dir / "sub" / "c.log", 30);
    AppUtils::CleanFilesParams rule;
    rule.DirPath = m_dir.wstring();
    rule.RemainFilesCnt = 1;
    rule.RxFileMask.setPattern("\\.log$");
    EXPECT_EQ(AppUtils::CleanFiles(rule), 2);
    EXPECT_TRUE(fs::exists(m_dir / "a.log"));
}

// This outcome needs one.TXT to match the mask "\.txt$", so the mask ignores case. one.TXT is the
// newest match and fills max_cnt 1, two.txt is removed, keep.txt is spared by the skip pattern,
// and three.log never matches.
TEST_F(CleanFilesTest, JsonRuleWithMaskAndSkip)
{
    MakeFile(m_dir / "one.TXT", 10);
    MakeFile(m_dir / "two.txt", 20);
    MakeFile(m_dir / "keep.txt", 30);
    MakeFile(m_dir / "three.log", 40);
    AppUtils::LogConfigValues config;
    config.m_cleanFilesJson = R"({"path": ")" + m_dir.string() +
                              R"(", "max_cnt": 1, "regexp_mask": "\\.txt$", "regexp_skip": "keep"})";
    auto capture = NyLogV2Test::CaptureAll();
    AppUtils::CleanFilesByJson(config);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Info|CleanLogFiles by JSON cfg 1 file(s) was(were) deleted.").size(),
              1u);
    EXPECT_TRUE(fs::exists(m_dir / "one.TXT"));
    EXPECT_FALSE(fs::exists(m_dir / "two.txt"));
    EXPECT_TRUE(fs::exists(m_dir / "keep.txt"));
    EXPECT_TRUE(fs::exists(m_dir / "three.log"));
}

TEST_F(CleanFilesTest, JsonEdgeCases)
{
    auto capture = NyLogV2Test::CaptureAll();
    // Empty or unparseable text gives no rule and logs nothing. Valid JSON without a path gives no
    // rule and a warning. Errors the JSON reader raises itself, as for a bare number or a text
    // max_cnt, propagate out.
    EXPECT_FALSE(AppUtils::ParseCleanFilesJson(L""));
    EXPECT_FALSE(AppUtils::ParseCleanFilesJson(L"{not json"));
    EXPECT_TRUE(capture->m_texts.empty());  // no rule and no message
    EXPECT_FALSE(AppUtils::ParseCleanFilesJson(L"{\"max_cnt\": 3}"));
    EXPECT_FALSE(AppUtils::ParseCleanFilesJson(L"[1, 2]"));
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|There is no path in JSON: {\"max_cnt\": 3}").size(), 1u);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|There is no path in JSON: [1, 2]").size(), 1u);
    // The reader's own errors leave the clean-up.
    EXPECT_THROW(AppUtils::ParseCleanFilesJson(L"42"), Utils::JsonNode::Error);
    EXPECT_THROW(AppUtils::ParseCleanFilesJson(L"{\"path\": \"/x\", \"max_cnt\": \"many\"}"), Utils::JsonNode::Error);
    const auto rule = AppUtils::ParseCleanFilesJson(L"{\"path\": \"/x\"}");
    ASSERT_TRUE(rule);
    // Absent limits are described as "all" and "no limit", and absent patterns as empty text.
    EXPECT_EQ(rule->Describe(), "DirPath: /x\nRemainFilesCnt: all\nMaxFilesSizeMb: no limit\nRxFileMask: \nRxFileSkip: ");
    const auto full = AppUtils::ParseCleanFilesJson(
        L"{\"path\": \"/y\", \"max_cnt\": 5, \"max_size_mb\": 7, \"regexp_mask\": \"a\", \"regexp_skip\": \"b\"}");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->Describe(), "DirPath: /y\nRemainFilesCnt: 5\nMaxFilesSizeMb: 7\nRxFileMask: a\nRxFileSkip: b");
}

// Three 1 MiB .log files aged 10, 20 and 30 s. other.txt fails the mask, is reported as skipped
// and survives. The count of 2 removes old.log. new.log alone then reaches the 1 MiB limit, so
// mid.log crosses it and is removed by size, for a total of 2.
TEST_F(CleanFilesTest, ReportsEveryStep)
{
    MakeFile(m_dir / "new.log", 10);
    MakeFile(m_dir / "mid.log", 20);
    MakeFile(m_dir / "old.log", 30);
    MakeFile(m_dir / "other.txt", 40);
    auto capture = NyLogV2Test::CaptureAll();
    AppUtils::CleanFilesParams rule;
    rule.DirPath = m_dir.wstring();
    rule.RemainFilesCnt = 2;
    rule.MaxFilesSizeMb = 1;
    rule.RxFileMask.setPattern("\\.log$");
    EXPECT_EQ(AppUtils::CleanFiles(rule), 2);
    const std::wstring dir = m_dir.wstring();
    // The rule's Describe text is logged under the CleanFiles tag, after a "CleanFiles" line.
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|CleanFiles|CleanFiles\nDirPath: " + dir +
                                                  L"\nRemainFilesCnt: 2\nMaxFilesSizeMb: 1\nRxFileMask: \\.log$\nRxFileSkip: ")
                  .size(),
              1u);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|CleanFiles|Skip file: " + dir + L"/other.txt").size(), 1u);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|CleanFiles|Removing by cnt: " + dir + L"/old.log").size(), 1u);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|CleanFiles|Removing by size: " + dir + L"/mid.log").size(), 1u);
    EXPECT_TRUE(fs::exists(m_dir / "new.log"));
    EXPECT_TRUE(fs::exists(m_dir / "other.txt"));
}

TEST_F(CleanFilesTest, InvalidRulesReturnMinusOne)
{
    auto capture = NyLogV2Test::CaptureAll();
    AppUtils::CleanFilesParams rule;
    // An empty DirPath gives -1, as do a missing folder and an invalid mask pattern below.
    // "Invalid data" is expected twice over these three calls, and only the missing folder's
    // warning names the path.
    EXPECT_EQ(AppUtils::CleanFiles(rule), -1);
    rule.DirPath = (m_dir / "missing").wstring();
    EXPECT_EQ(AppUtils::CleanFiles(rule), -1);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|CleanFiles: path doesn't exist or it isn't directory: " +
                                                  rule.DirPath)
                  .size(),
              1u);
    rule.DirPath = m_dir.wstring();
    rule.RxFileMask.setPattern("(");
    EXPECT_EQ(AppUtils::CleanFiles(rule), -1);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|CleanFiles: Invalid data").size(), 2u);

    // The log folder's rule reports its total, -1 included; the JSON rule reports none then.
    AppUtils::LogConfigValues config;
    // A current log file in a missing folder still makes CleanLogFiles report its total, here -1.
    AppUtils::CleanLogFiles(config, (m_dir / "missing" / "log_1.log").wstring());
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Info|CleanLogFiles -1 file(s) was(were) deleted.").size(), 1u);
    config.m_cleanFilesJson = R"({"path": ")" + (m_dir / "missing").string() + R"("})";
    AppUtils::CleanFilesByJson(config);
    // When the JSON rule's clean-up fails, it reports no total at all.
    EXPECT_TRUE(NyLogV2Test::Matching(*capture, L"CleanLogFiles by JSON cfg").empty());
}

// One way the clean-up's lock can turn out, with the result the test expects from it.
struct LockRefusal {
    const char* name;
    int error;  // what the clean-up's lock fails with; 0: it is taken
    // Whether old.log is expected to be removed and counted.
    bool removed;
};

// Names each case by its name field in gtest output.
void PrintTo(const LockRefusal& c, std::ostream* os)
{
    *os << c.name;
}

class CleanFilesLockTest : public CleanFilesTest, public ::testing::WithParamInterface<LockRefusal> {};

// A file on which the clean-up cannot take its lock may be one that a process writes, whatever the
// reason given: a network folder refuses the lock on a file opened for reading.
TEST_P(CleanFilesLockTest, AFileWhoseLockIsRefusedIsKept)
{
    // With a count of 1, only old.log is due for removal. A refused lock must keep it, return 0
    // and log a warning that names it.
    MakeFile(m_dir / "new.log", 10);
    const fs::path old = MakeFile(m_dir / "old.log", 20);
    AppUtils::CleanFilesParams rule;
    rule.DirPath = m_dir.wstring();
    rule.RemainFilesCnt = 1;
    AppUtils::detail::SetLockErrorForTest(GetParam().error);
    auto capture = NyLogV2Test::CaptureAll();
    const int removed = AppUtils::CleanFiles(rule);
    // Reset before any check, so the forced error never reaches later tests.
    AppUtils::detail::SetLockErrorForTest(0);
    EXPECT_EQ(removed, GetParam().removed ? 1 : 0);
    EXPECT_EQ(fs::exists(old), !GetParam().removed);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|Cannot remove the file by cnt: " + old.wstring()).size(),
              GetParam().removed ? 0u : 1u);
}

// The name lambda turns each case's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Refusals, CleanFilesLockTest,
                         ::testing::Values(LockRefusal{"Taken", 0, true}, LockRefusal{"BadDescriptor", EBADF, false},
                                           LockRefusal{"NoLocks", ENOLCK, false}),
                         [](const ::testing::TestParamInfo<LockRefusal>& info) { return std::string(info.param.name); });

}  // namespace
