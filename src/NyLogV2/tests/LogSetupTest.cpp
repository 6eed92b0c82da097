/*
 * Tests the log set-up that builds the program's log directions from a `LogConfigValues`. The
 * fixture resets the set-up-done flag and the start-up directions before each test, so every test
 * sees a first call. It points the report path at a fresh temporary folder. Debug mode comes from
 * a provider that reads `m_debugMode` at call time, so a test may switch it after `SetUp`. The
 * tests cover replay of early records, repeated calls, direction order, the file and clean-up
 * rules, the folder size limit and `TrimLogMsg`.
 */
#include "NyLogV2/AppServices.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Setup/CleanFiles.h"
#include "NyLogV2/Setup/LogSetup.h"
#include "NyLogV2/Setup/TrimLogMsg.h"
#include "Platform/WinImpl/Shell.h"
#include "TestSupport.h"
#include "Utils/JsonNode.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using NyLogV2::LogRoot;
using NyLogV2Test::MakeTempDir;
using NyLogV2Test::ReadFile;

class LogSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads the field on every call, so setting `m_debugMode` in a test body before
        // `SetupLogFromConfig` is enough to change the mode.
        NyLogV2::AppServices::SetDebugModeProvider([this] { return m_debugMode; });
        // Any message box the set-up raises returns 1 at once, so no test waits on a dialog.
        Platform::detail::SetMessageBoxHookForTest([](const std::string&, const std::string&) { return 1; });
        // Without this reset only the first test would get a real set-up; later ones would take
        // the multi-call path that `SecondCallChangesNothing` checks.
        AppUtils::detail::ResetSetupDoneForTest();
        NyLogV2Test::RestoreStartupDirections();
        m_dir = MakeTempDir("setup");
        m_config.m_reportPath = m_dir.wstring();
        // A relative name: the file folder resolves under `m_reportPath`, as the first test checks
        // with `m_dir / "Logs"`.
        m_config.m_logToFile = L"Logs";
    }

    void TearDown() override
    {
        // Cleared here because both hooks are global and the debug provider captures `this`, which
        // ends with the fixture.
        NyLogV2::AppServices::SetDebugModeProvider(nullptr);
        Platform::detail::SetMessageBoxHookForTest(nullptr);
    }

    // Counts only the top level of the Qt temporary folder, by the `.log` extension.
    static std::size_t TempLogFiles()
    {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(QDir::tempPath().toStdWString())))
            n += entry.path().extension() == ".log" ? 1 : 0;
        return n;
    }

    // Decodes a scrambled file into `m_dir/decoded.txt`, which each call overwrites; an empty
    // string from `DecodeLogFile` means success.
    std::string Decoded(const std::wstring& scrambled)
    {
        const fs::path out = m_dir / "decoded.txt";
        EXPECT_EQ(NyLogV2::DecodeLogFile(scrambled, out.wstring()), "");
        return ReadFile(out);
    }

    bool m_debugMode = false;
    fs::path m_dir;
    AppUtils::LogConfigValues m_config;
    // What the set-up asked of the program's UDP output factory.
    std::vector<std::pair<std::string, bool>> m_udpMade;
    // Records each request and hands back a fresh capture device in place of a UDP output.
    NyLogV2::UdpOutputFactory m_udpOutput = [this](const std::string& destination, bool enabled) {
        m_udpMade.emplace_back(destination, enabled);
        return std::make_shared<NyLogV2Test::CaptureDevice>();
    };
};

// A record logged before set-up must appear in the new file under the path `_R.Early`, after the
// "going to copy" notice. A record logged after set-up appears as `R.Early`, later in the file.
TEST_F(LogSetupTest, ReplaysEarlyRecordsIntoTheScrambledFile)
{
    NyLogV2::Log early(LogRoot::RootLog(), "Early");
    early.Add(NyLogV2::TagInfo, "before set-up");
    // Counted before the set-up, which removes the start-up configuration's temporary file; hence
    // the expected `tempFiles - 1` below.
    const std::size_t tempFiles = TempLogFiles();  // the start-up directions' file among them
    AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    ASSERT_FALSE(info.m_logFileName.empty());
    EXPECT_EQ(fs::path(info.m_logFileName).parent_path(), m_dir / "Logs");
    early.Add(NyLogV2::TagInfo, "after set-up");
    const std::string text = Decoded(info.m_logFileName);
    const std::size_t header = text.find("time|thread|path|tag|data\r\n");
    const std::size_t going = text.find("| [R] | [LogInfo] |--- going to copy ");
    const std::size_t replayed = text.find("| [_R.Early] | [Info] |before set-up\r\n");
    const std::size_t after = text.find("| [R.Early] | [Info] |after set-up\r\n");
    // Offset 3: the header follows directly after the three-byte UTF-8 byte-order mark.
    EXPECT_EQ(header, 3u);
    ASSERT_NE(going, std::string::npos);
    ASSERT_NE(replayed, std::string::npos);
    EXPECT_LT(going, replayed);
    EXPECT_LT(replayed, after);
    EXPECT_NE(text.find("New log levels set:"), std::string::npos);
    EXPECT_NE(text.find("R.App = User]"), std::string::npos);  // the built-in options
    EXPECT_EQ(text.find("DefaultConfigMove diagnostic"), std::string::npos);
    // The temporary file of the start-up configuration is gone.
    EXPECT_EQ(TempLogFiles(), tempFiles - 1);
}

// The capture direction is added between the two calls, so only the second call's output reaches
// it. That output must be one warning, with an empty file name and no UDP shutdown in the result.
TEST_F(LogSetupTest, SecondCallChangesNothing)
{
    AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    auto capture = std::make_shared<NyLogV2Test::CaptureDevice>();
    LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
        dirs.Add({"capture", std::make_shared<NyLogV2Test::PathTagFormatter>(), capture});
    });
    const AppUtils::LogSetupInfo second = AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    EXPECT_TRUE(second.m_logFileName.empty());
    EXPECT_FALSE(second.m_udpShutdown);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|SetupLogFromConfig() multi-call").size(), 1u);
}

TEST_F(LogSetupTest, DirectionsInOrderAndUdpGoesWithTheResult)
{
    m_config.m_logToCout = true;
    m_config.m_logToUdp = "127.0.0.1:9;off";
    std::vector<std::string> ids;
    {
        AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
        LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
            for (const auto& d : dirs.Items()) {
                ids.push_back(d.m_id);
            }
        });
        EXPECT_EQ(ids, (std::vector<std::string>{"cout", "file", "udp"}));
        EXPECT_EQ(m_udpMade, (std::vector<std::pair<std::string, bool>>{{"127.0.0.1:9", false}}));
    }
    // `info` has left its scope here; the udp direction is gone while cout and file remain, so the
    // udp direction lasts only as long as the returned `LogSetupInfo`.
    ids.clear();
    LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
        for (const auto& d : dirs.Items()) {
            ids.push_back(d.m_id);
        }
    });
    EXPECT_EQ(ids, (std::vector<std::string>{"cout", "file"}));
}

TEST_F(LogSetupTest, UnwritableFolderRunsWithoutFile)
{
    // `blocker` is a regular file, so the folder `blocker/sub` cannot be created. The set-up must
    // return an empty file name and logging must still accept records.
    std::ofstream(m_dir / "blocker") << "x";
    m_config.m_logToFile = (m_dir / "blocker" / "sub").wstring();
    const AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    EXPECT_TRUE(info.m_logFileName.empty());
    LogRoot::RootLog().Add(NyLogV2::TagInfo, "still logging");
}

TEST_F(LogSetupTest, DebugModeWritesThePlainFileAndMalformedLogNodesAreReported)
{
    m_debugMode = true;
    // `R.A 1` has no `=`, so parsing the levels fails; the failure and the parser's message are
    // written to the log, and the set-up goes on.
    m_config.m_logNodes = "R.A 1";
    const AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    const std::string text = ReadFile(info.m_logFileName);
    // Debug mode writes the plain file, which starts with the UTF-8 byte-order mark rather than
    // the scrambled format.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find("Failed to set log level options 'R.A 1'; exception:"), std::string::npos);
    EXPECT_NE(text.find("Can't find '=' in R.A 1"), std::string::npos);
}

TEST_F(LogSetupTest, LowFreeSpaceGivesNoLogFolder)
{
    // 0xFFFFFFFF MB is beyond any disk, so the free-space check fails for the default relative
    // folder. A folder given as an absolute path in `m_logToFile` is still returned unchanged.
    m_config.m_limits.m_minDiskSpaceToLogMb = 0xFFFFFFFFu;  // more than any disk
    fs::create_directories(m_dir / "Logs");
    EXPECT_EQ(AppUtils::GetLogPathFromConfig(m_config), L"");
    m_config.m_logToFile = (m_dir / "Logs").wstring();
    EXPECT_EQ(AppUtils::GetLogPathFromConfig(m_config), (m_dir / "Logs").wstring());
}

// Outside debug mode `AddFileDirection` adds one direction, `file`, writes a scrambled file and
// registers it as the crash attachment `log`, but never opens it. In debug mode the plain file is
// both opened and attached.
TEST_F(LogSetupTest, OpensAndAttachesTheFileOnlyAsConfigured)
{
    std::vector<std::wstring> opened;
    std::vector<std::wstring> attached;
    NyLogV2::AppServices::SetShellExecuteProvider([&](const std::wstring& path) { opened.push_back(path); });
    NyLogV2::AppServices::SetCrashAttachmentProvider([&](const std::wstring& path, const std::wstring& name) {
        attached.push_back(name + L"=" + path);
        return true;
    });
    m_config.m_logFileOpen = true;
    NyLogV2::LogDirections dirs;
    const std::wstring scrambled = AppUtils::AddFileDirection(dirs, m_dir.wstring(), m_config);
    ASSERT_EQ(dirs.Items().size(), 1u);
    EXPECT_EQ(dirs.Items()[0].m_id, "file");
    EXPECT_TRUE(opened.empty());  // outside debug mode "LogFileOpen" has no effect
    m_debugMode = true;
    NyLogV2::LogDirections debugDirs;
    const std::wstring plain = AppUtils::AddFileDirection(debugDirs, (m_dir / "debug").wstring(), m_config);
    EXPECT_EQ(opened, std::vector<std::wstring>{plain});
    EXPECT_EQ(attached, (std::vector<std::wstring>{L"log=" + scrambled, L"log=" + plain}));
    // A scrambled file starts with the text `LOGZ`.
    EXPECT_EQ(ReadFile(scrambled).substr(0, 4), "LOGZ");
    debugDirs.Items()[0].m_device->Write(L"x");
    // One device write produces the mark, the text and CRLF, with no header.
    EXPECT_EQ(ReadFile(plain), "\xEF\xBB\xBFx\r\n");
    NyLogV2::AppServices::SetShellExecuteProvider(nullptr);
    NyLogV2::AppServices::SetCrashAttachmentProvider(nullptr);
}

TEST_F(LogSetupTest, CleansOldLogFilesOutsideDebugModeOnly)
{
    const fs::path logs = m_dir / "Logs";
    fs::create_directories(logs);
    // 25 files dated 1 to 25 hours back, so the oldest by last write are the higher indexes.
    for (int i = 0; i < 25; ++i) {
        const fs::path old = logs / ("log_old" + std::to_string(i) + ".log");
        std::ofstream(old) << "old";
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1 + i));
    }
    const AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    ASSERT_FALSE(info.m_logFileName.empty());
    int left = 0;
    for (const auto& entry : fs::directory_iterator(logs)) {
        left += entry.path().filename().string().rfind("log_old", 0) == 0 ? 1 : 0;
    }
    // The default `MaxLogsFiles` of 20 keeps 20 old files besides the new one, so the five oldest
    // go; the log reports 5 deleted.
    EXPECT_EQ(left, 20);  // the current file is skipped, so 20 older ones stay beside it
    EXPECT_TRUE(fs::exists(info.m_logFileName));
    const std::string text = Decoded(info.m_logFileName);
    EXPECT_NE(text.find("| [R] | [Info] |CleanLogFiles 5 file(s) was(were) deleted."), std::string::npos);
    EXPECT_NE(text.find("| [R] | [Info] |Direction setup for config.ini is completed"), std::string::npos);
    // A record of several lines continues each further line with `||||` in place of the time,
    // thread, path and tag fields.
    EXPECT_NE(text.find("| [R] | [Info] |MaxLogsFiles = 20\n||||MaxLogsSizeMb = 750\n||||MinDiskSpaceToLogMb = 0\r\n"),
              std::string::npos);
}

// 25 old files plus the new one make 26; even an explicit rule with `max_cnt` 1 removes nothing in
// debug mode.
TEST_F(LogSetupTest, DebugModeCleansNothing)
{
    m_debugMode = true;
    const fs::path logs = m_dir / "Logs";
    fs::create_directories(logs);
    for (int i = 0; i < 25; ++i) {
        std::ofstream(logs / ("log_old" + std::to_string(i) + ".log")) << "old";
    }
    m_config.m_cleanFilesJson = R"({"path": ")" + logs.string() + R"(", "max_cnt": 1})";
    AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(logs)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 26);
}

TEST_F(LogSetupTest, MalformedCleanFilesJsonLeavesTheSetUpAfterTheRecordsWereReplayed)
{
    NyLogV2::Log early(LogRoot::RootLog(), "Early");
    early.Add(NyLogV2::TagInfo, "kept record");
    // `42` is valid JSON, so the throw comes from its shape, after the directions were installed
    // and the early records replayed.
    m_config.m_cleanFilesJson = "42";  // JSON, but neither object nor array
    EXPECT_THROW(AppUtils::SetupLogFromConfig(m_config, m_udpOutput), Utils::JsonNode::Error);
    // Logging goes on with the directions the set-up made, and nothing logged so far is lost.
    early.Add(NyLogV2::TagInfo, "after the error");
    std::string logFile;
    // The folder is fresh, so the only entry is the file the failed set-up created.
    for (const auto& entry : fs::directory_iterator(m_dir / "Logs")) {
        logFile = entry.path().string();
    }
    ASSERT_FALSE(logFile.empty());
    const std::string text = Decoded(fs::path(logFile).wstring());
    EXPECT_NE(text.find("| [_R.Early] | [Info] |kept record\r\n"), std::string::npos);
    EXPECT_NE(text.find("| [R.Early] | [Info] |after the error\r\n"), std::string::npos);
}

// One case of the folder-limit test: debug mode picks the plain or scrambled file, `olderBytes`
// the size of each pre-made file.
struct FolderCase {
    const char* name;
    bool debugMode;  // the plain file; else the scrambled one, after the clean-up
    std::uint64_t olderBytes;  // each of the 4 older files
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogFolderLimitTest : public LogSetupTest, public ::testing::WithParamInterface<FolderCase> {};

// 1 MiB, the folder limit for `m_maxLogsSizeMb = 1`.
constexpr std::uint64_t kFolderLimit = 1048576;

// "MaxLogsSizeMb" bounds the log folder, the current file included: a flood of records fills the
// current file up to what the older files leave of it and no further; where they leave nothing (the
// clean-up keeps files that fill the limit exactly), the current file still gets 64 KiB, so that
// the start is logged.
TEST_P(LogFolderLimitTest, AFloodKeepsTheFolderWithinMaxLogsSizeMb)
{
    constexpr int kOlder = 4;
    const std::uint64_t olderBytes = GetParam().olderBytes;
    // For `kFolderLimit / 5` each older file has 209715 bytes, the four hold 838860, and the
    // current file's share is 209716. For `kFolderLimit / 4` the four fill 1048576 exactly, so the
    // share falls to the 65536 floor.
    const std::uint64_t share = std::max<std::uint64_t>(kFolderLimit - kOlder * olderBytes, 64 * 1024);
    m_debugMode = GetParam().debugMode;
    m_config.m_limits.m_maxLogsSizeMb = 1;
    const fs::path logs = m_dir / "Logs";
    fs::create_directories(logs);
    for (int i = 0; i < kOlder; ++i) {
        const fs::path old = logs / ("log_old" + std::to_string(i) + ".log");
        std::ofstream(old) << std::string(olderBytes, 'o');
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1 + i));
    }
    const AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config, m_udpOutput);
    ASSERT_FALSE(info.m_logFileName.empty());
    NyLogV2::Log flood(LogRoot::RootLog(), "Flood");
    // About 10000 records of over 100 characters, far more than any share, so the file must reach
    // its stop.
    for (int i = 0; i < 10000; ++i) {
        flood.Add(NyLogV2::TagInfo, "record {} {}", i, std::string(100, 'x'));
    }

    std::uint64_t folder = 0;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(logs)) {
        folder += entry.is_regular_file() ? entry.file_size() : 0;
        files += entry.is_regular_file() ? 1 : 0;
    }
    const std::uint64_t current = fs::file_size(info.m_logFileName);
    std::printf("%s: log folder %llu bytes after the flood (limit %llu), the current file %llu of the %llu left\n",
                GetParam().name, static_cast<unsigned long long>(folder), static_cast<unsigned long long>(kFolderLimit),
                static_cast<unsigned long long>(current), static_cast<unsigned long long>(share));
    // No older file is removed by the clean-up in any case: four older files plus the current one.
    EXPECT_EQ(files, kOlder + 1);
    EXPECT_LE(folder, kOlder * olderBytes + share);
    // It used what was left, and its last line says why it stopped.
    EXPECT_GT(current, share - 1024);
    const std::string text = m_debugMode ? ReadFile(info.m_logFileName) : Decoded(info.m_logFileName);
    const std::string line = "Logging to this file stopped: it passed " + std::to_string(share) +
                             " bytes (MaxLogsSizeMb)\r\n";
    ASSERT_GT(text.size(), line.size());
    EXPECT_EQ(text.substr(text.size() - line.size()), line);
}

INSTANTIATE_TEST_SUITE_P(Files, LogFolderLimitTest,
                         ::testing::Values(FolderCase{"Plain", true, kFolderLimit / 5},
                                           FolderCase{"Scrambled", false, kFolderLimit / 5},
                                           FolderCase{"FullFolderPlain", true, kFolderLimit / 4},
                                           FolderCase{"FullFolderScrambled", false, kFolderLimit / 4}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

struct TrimCase {
    std::size_t length;
    std::uint32_t head;
    std::uint32_t tail;
    std::wstring expected;
};

// The text is 100 letters cycling a to z; every cut puts a marker with the count of removed units
// between the head and the tail.
TEST(TrimLogMsgTest, CutsTheMiddle)
{
    std::wstring text;
    for (int i = 0; i < 100; ++i) {
        text += static_cast<wchar_t>(L'a' + i % 26);
    }
    std::wstring dest;
    AppUtils::TrimLogMsg(text, dest, {10, 10});
    EXPECT_EQ(dest, text.substr(0, 10) + L"\n<-Cut 80 symbols->\n" + text.substr(90));
    AppUtils::TrimLogMsg(text, dest, {10, 0});
    EXPECT_EQ(dest, text.substr(0, 10) + L"\n<-Cut 90 symbols->\n");
    AppUtils::TrimLogMsg(text, dest, {50, 50});
    EXPECT_EQ(dest, text);
    // 15 units would go, but the marker `\n<-Cut 15 symbols->\n` is 20 units long, so the text
    // stays whole.
    AppUtils::TrimLogMsg(text, dest, {40, 45});
    EXPECT_EQ(dest, text);  // 15 units to cut: the marker is longer
    // The check expects the emoji as one unit at index 9, so a head of 10 ends right after it and
    // keeps it whole.
    std::wstring pair = std::wstring(9, L'x') + L"\U0001F600" + std::wstring(60, L'y');
    AppUtils::TrimLogMsg(pair, dest, {10, 5});
    EXPECT_EQ(dest.substr(0, 10), std::wstring(9, L'x') + L"\U0001F600");
}

}  // namespace
