#include "NyLogV2/AppServices.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Setup/CleanFiles.h"
#include "NyLogV2/Setup/LogSetup.h"
#include "NyLogV2/Setup/TrimLogMsg.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using NyLogV2::LogRoot;
using NyLogV2Test::MakeTempDir;
using NyLogV2Test::ReadFile;

class LogSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NyLogV2::AppServices::SetDebugModeProvider([this] { return m_debugMode; });
        NyLogV2::AppServices::SetMessageBoxProvider([](const std::string&, const std::string&) {});
        AppUtils::detail::ResetSetupDoneForTest();
        m_dir = MakeTempDir("setup");
        m_config.m_reportPath = m_dir.wstring();
        m_config.m_logToFile = L"Logs";
    }

    void TearDown() override
    {
        NyLogV2::AppServices::SetDebugModeProvider(nullptr);
        NyLogV2::AppServices::SetMessageBoxProvider(nullptr);
    }

    std::string Decoded(const std::wstring& scrambled)
    {
        const fs::path out = m_dir / "decoded.txt";
        EXPECT_EQ(NyLogV2::DecodeLogFile(scrambled, out.wstring()), "");
        return ReadFile(out);
    }

    bool m_debugMode = false;
    fs::path m_dir;
    AppUtils::LogConfigValues m_config;
};

TEST_F(LogSetupTest, ReplaysEarlyRecordsIntoTheScrambledFile)
{
    NyLogV2::Log early(LogRoot::RootLog(), "Early");
    early.Add(NyLogV2::TagInfo, "before set-up");
    const std::wstring tempFile = QDir::tempPath().toStdWString();
    AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config);
    ASSERT_FALSE(info.m_logFileName.empty());
    EXPECT_EQ(fs::path(info.m_logFileName).parent_path(), m_dir / "Logs");
    early.Add(NyLogV2::TagInfo, "after set-up");
    const std::string text = Decoded(info.m_logFileName);
    const std::size_t header = text.find("time|thread|path|tag|data\r\n");
    const std::size_t going = text.find("| [R] | [LogInfo] |--- going to copy ");
    const std::size_t replayed = text.find("| [_R.Early] | [Info] |before set-up\r\n");
    const std::size_t after = text.find("| [R.Early] | [Info] |after set-up\r\n");
    EXPECT_EQ(header, 3u);
    ASSERT_NE(going, std::string::npos);
    ASSERT_NE(replayed, std::string::npos);
    EXPECT_LT(going, replayed);
    EXPECT_LT(replayed, after);
    EXPECT_NE(text.find("New log levels set:"), std::string::npos);
    EXPECT_NE(text.find("R.App = User]"), std::string::npos);  // the built-in options
    EXPECT_EQ(text.find("DefaultConfigMove diagnostic"), std::string::npos);
    // The temporary file of the start-up configuration is gone.
    for (const auto& entry : fs::directory_iterator(fs::path(tempFile))) {
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
    }
}

TEST_F(LogSetupTest, SecondCallChangesNothing)
{
    AppUtils::SetupLogFromConfig(m_config);
    auto capture = std::make_shared<NyLogV2Test::CaptureDevice>();
    LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
        dirs.Add({"capture", std::make_shared<NyLogV2Test::PathTagFormatter>(), capture});
    });
    const AppUtils::LogSetupInfo second = AppUtils::SetupLogFromConfig(m_config);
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
        AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config);
        LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
            for (const auto& d : dirs.Items()) {
                ids.push_back(d.m_id);
            }
        });
        EXPECT_EQ(ids, (std::vector<std::string>{"cout", "file", "udp"}));
    }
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
    std::ofstream(m_dir / "blocker") << "x";
    m_config.m_logToFile = (m_dir / "blocker" / "sub").wstring();
    const AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config);
    EXPECT_TRUE(info.m_logFileName.empty());
    LogRoot::RootLog().Add(NyLogV2::TagInfo, "still logging");
}

TEST_F(LogSetupTest, DebugModeWritesThePlainFileAndMalformedLogNodesAreReported)
{
    m_debugMode = true;
    m_config.m_logNodes = "R.A 1";
    const AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(m_config);
    const std::string text = ReadFile(info.m_logFileName);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find("Failed to set log level options 'R.A 1'; exception:"), std::string::npos);
    EXPECT_NE(text.find("Can't find '=' in R.A 1"), std::string::npos);
}

TEST_F(LogSetupTest, LowFreeSpaceGivesNoLogFolder)
{
    m_config.m_limits.m_minDiskSpaceToLogMb = 0xFFFFFFFFu;  // more than any disk
    fs::create_directories(m_dir / "Logs");
    EXPECT_EQ(AppUtils::GetLogPathFromConfig(m_config), L"");
    m_config.m_logToFile = (m_dir / "Logs").wstring();
    EXPECT_EQ(AppUtils::GetLogPathFromConfig(m_config), (m_dir / "Logs").wstring());
}

struct TrimCase {
    std::size_t length;
    std::uint32_t head;
    std::uint32_t tail;
    std::wstring expected;
};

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
    AppUtils::TrimLogMsg(text, dest, {40, 45});
    EXPECT_EQ(dest, text);  // 15 units to cut: the marker is longer
    std::wstring pair = std::wstring(9, L'x') + L"\U0001F600" + std::wstring(60, L'y');
    AppUtils::TrimLogMsg(pair, dest, {10, 5});
    EXPECT_EQ(dest.substr(0, 10), std::wstring(9, L'x') + L"\U0001F600");
}

}  // namespace
