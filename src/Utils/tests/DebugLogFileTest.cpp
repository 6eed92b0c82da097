#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

// Each case runs in a child process: the debug log is process-wide and opened only once.
class DebugLogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Forked children see this fixture's folder; a re-executed child would make its own.
        GTEST_FLAG_SET(death_test_style, "fast");
        m_program = m_dir.Write("Voxmere.exe", "");
        m_tmp = std::make_unique<SysTest::ScopedEnv>("TMPDIR", m_dir.Path().string());
    }

    // Starts the record of a program at m_program, as start-up does.
    void InitProgram() const
    {
        const std::string path = m_program.string();
        const char* argv[] = {path.c_str(), nullptr};
        Utils::ExeName::Init(1, argv, "{", "}");
    }

    std::string LogContent() const
    {
        std::ifstream in(m_dir.Path() / "debug_log_Voxmere.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    SysTest::TempDir m_dir;
    std::filesystem::path m_program;
    std::unique_ptr<SysTest::ScopedEnv> m_tmp;
};

TEST_F(DebugLogFileTest, LinesGoToProgramNamedFileInTempFolder)
{
    EXPECT_EXIT(
        {
            InitProgram();
            Utils::WriteDebugLog(L"plain", false);
            Utils::WriteDebugLog(L"timed", true);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    const std::string content = LogContent();
    const std::regex expected(
        "\xEF\xBB\xBF"
        "plain\r\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [0-9]{2}/[0-9]{2}/[0-9]{4}: timed\r\n");
    EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST_F(DebugLogFileTest, LaterRunsAppendWithoutSecondMark)
{
    for (int run = 0; run < 2; ++run) {
        EXPECT_EXIT(
            {
                InitProgram();
                Utils::WriteDebugLogA("run", false);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(3), "");
    }
    EXPECT_EQ(LogContent(), "\xEF\xBB\xBFrun\r\nrun\r\n");
}

TEST_F(DebugLogFileTest, AfterRedirectNothingReachesTheFile)
{
    EXPECT_EXIT(
        {
            InitProgram();
            Utils::WriteDebugLog(L"before", false);
            static std::wstring captured;
            Utils::DebugLogFile::SetRedirect([](const std::wstring& line) { captured += line + L"|"; });
            Utils::WriteDebugLog(L"after", true);
            Utils::WriteDebugLogA("narrow", false);
            std::_Exit(captured == L"after|narrow|" ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(LogContent(), "\xEF\xBB\xBF" "before\r\n");
}

TEST_F(DebugLogFileTest, UnopenableFileDropsLinesSilently)
{
    EXPECT_EXIT(
        {
            const bool opened = Utils::DebugLogFile::InitFile(L"/nonexistent-dir/log.txt");
            Utils::WriteDebugLog(L"lost", false);
            std::_Exit(opened ? 4 : 3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(DebugLogFileTest, EmptyRedirectIsAnAssertion)
{
    EXPECT_ASSERTION(Utils::DebugLogFile::SetRedirect({}), "fn");
}

}  // namespace
