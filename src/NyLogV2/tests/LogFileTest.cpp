#include "NyLogV2/Output/LogDecrItems.h"
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "Platform/WinImpl/Shell.h"
#include "TestSupport.h"
#include "Utils/TextFileWriter.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using NyLogV2Test::MakeTempDir;
using NyLogV2Test::ReadFile;

const std::string kBom = "\xEF\xBB\xBF";

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::detail::SetMessageBoxHookForTest([this](const std::string& text, const std::string& caption) {
            m_boxes.push_back(caption + ": " + text);
            return 1;
        });
        m_dir = MakeTempDir("logfile");
    }

    void TearDown() override { Platform::detail::SetMessageBoxHookForTest(nullptr); }

    std::vector<std::string> m_boxes;
    fs::path m_dir;
};

TEST_F(LogFileTest, GeneratedNamesCountUpWithinOneSecond)
{
    const auto first = NyLogV2::CreateLogFileOutput(m_dir.wstring());
    const auto second = NyLogV2::CreateLogFileOutput(m_dir.wstring());
    const std::string pid = std::to_string(::getpid());
    const std::string a = fs::path(first.m_path).filename().string();
    const std::string b = fs::path(second.m_path).filename().string();
    EXPECT_TRUE(std::regex_match(a, std::regex("log_\\d{6}_\\d{6}_pid" + pid + "\\.log"))) << a;
    if (a.substr(0, 17) == b.substr(0, 17)) {
        EXPECT_EQ(b, a.substr(0, a.size() - 4) + "(1).log");
    }
    EXPECT_EQ(fs::path(first.m_path).parent_path(), m_dir);
    EXPECT_EQ(first.m_device->Describe(), first.m_path);
}

TEST_F(LogFileTest, GivenFileNameGetsThePid)
{
    const auto res = NyLogV2::CreateLogFileOutput((m_dir / "trace.log").wstring());
    EXPECT_EQ(fs::path(res.m_path), m_dir / ("trace.log_pid" + std::to_string(::getpid())));
}

TEST_F(LogFileTest, MissingAbsoluteFolderIsCreated)
{
    const fs::path nested = m_dir / "a" / "b" / "c";
    const auto res = NyLogV2::CreateLogFileOutput(nested.wstring());
    EXPECT_EQ(fs::path(res.m_path).parent_path(), nested);
    EXPECT_TRUE(fs::exists(res.m_path));
}

TEST_F(LogFileTest, RelativeFolderIsUnderTheProgramFolder)
{
    const std::string relative = "nylog-rel-" + std::to_string(::getpid());
    const fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const auto res = NyLogV2::CreateLogFileOutput(fs::path(relative).wstring());
    EXPECT_EQ(fs::path(res.m_path).parent_path(), programFolder / relative);
    fs::remove_all(programFolder / relative);
}

TEST_F(LogFileTest, PlainFileHasBomAndCrLfLines)
{
    const auto res = NyLogV2::CreateLogFileOutput(m_dir.wstring());
    res.m_device->Write(L"first");
    res.m_device->Write(L"two\nlines \u00e4");
    EXPECT_EQ(ReadFile(res.m_path), kBom + "first\r\ntwo\r\nlines \xC3\xA4\r\n");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LogFileTest, FolderThatCannotBeMadeStopsWithOneBox)
{
    std::ofstream(m_dir / "file") << "x";
    const fs::path impossible = m_dir / "file" / "sub";
    EXPECT_THROW(NyLogV2::CreateLogFileOutput(impossible.wstring()), Utils::TextFileWriter::Error);
    try {
        NyLogV2::CreateLogEncFileOutput(impossible.wstring());
        FAIL();
    } catch (const ESS::Exception& e) {
        EXPECT_EQ(e.Message(), L"Can't open file ");
    }
    const std::vector<std::string> expected(2, "Cannot write to log.: Logging will be stopped.");
    EXPECT_EQ(m_boxes, expected);
}

// A file-size limit makes the kernel refuse writes past it, like a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

struct DeviceKind {
    const char* name;
    NyLogV2::LogFileOutputResult (*create)(const std::wstring&);
};

void PrintTo(const DeviceKind& kind, std::ostream* os)
{
    *os << kind.name;
}

class LogFileWriteFailureTest : public LogFileTest, public ::testing::WithParamInterface<DeviceKind> {};

TEST_P(LogFileWriteFailureTest, FirstFailedWriteStopsTheDeviceForGood)
{
    const auto res = GetParam().create(m_dir.wstring());
    const auto before = fs::file_size(res.m_path);
    {
        FileSizeLimit limit(before + 64);
        res.m_device->Write(std::wstring(20, L'a'));
        EXPECT_TRUE(m_boxes.empty());
        res.m_device->Write(std::wstring(200, L'b'));
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0], "Cannot write to log.: Logging will be stopped.");
    }
    const auto sizeAfterFailure = fs::file_size(res.m_path);
    res.m_device->Write(L"dropped");
    EXPECT_EQ(fs::file_size(res.m_path), sizeAfterFailure);
    EXPECT_EQ(m_boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Devices, LogFileWriteFailureTest,
                         ::testing::Values(DeviceKind{"plain", &NyLogV2::CreateLogFileOutput},
                                           DeviceKind{"scrambled", &NyLogV2::CreateLogEncFileOutput}));

class LogFileLimitTest : public LogFileTest, public ::testing::WithParamInterface<DeviceKind> {};

TEST_P(LogFileLimitTest, FilePastTheSizeLimitStopsWithoutABox)
{
    const auto res = GetParam().create(m_dir.wstring());
    auto& file = dynamic_cast<NyLogV2::LogFileOutputBase&>(*res.m_device);
    file.SetLimits({/*m_maxFileBytes=*/1000, /*m_minFreeBytes=*/0});
    for (int i = 0; i < 30; ++i) {
        res.m_device->Write(std::wstring(98, L'a'));
    }
    EXPECT_FALSE(file.Active());
    // The line that says it stopped included.
    const auto size = fs::file_size(res.m_path);
    EXPECT_LE(size, 1000u);
    EXPECT_GT(size, 800u);
    res.m_device->Write(L"dropped");
    EXPECT_EQ(fs::file_size(res.m_path), size);
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, LogFileLimitTest,
                         ::testing::Values(DeviceKind{"plain", &NyLogV2::CreateLogFileOutput},
                                           DeviceKind{"scrambled", &NyLogV2::CreateLogEncFileOutput}));

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(LogFileTest, SizeLimitLineIsTheFilesLast)
{
    const auto res = NyLogV2::CreateLogFileOutput(m_dir.wstring());
    dynamic_cast<NyLogV2::LogFileOutputBase&>(*res.m_device).SetLimits({1000, 0});
    for (int i = 0; i < 30; ++i) {
        res.m_device->WriteAll(std::vector<std::wstring>(2, std::wstring(48, L'a')));
    }
    const std::string text = ReadFile(res.m_path);
    const std::string line = "Logging to this file stopped: it passed 1000 bytes (MaxLogsSizeMb)\r\n";
    EXPECT_EQ(Count(text, line), 1u);
    EXPECT_EQ(text.substr(text.size() - line.size()), line);
}

// More free space than any volume has: the first write finds too little.
TEST_F(LogFileTest, FreeSpaceBelowTheMinimumStopsTheFile)
{
    const auto res = NyLogV2::CreateLogFileOutput(m_dir.wstring());
    auto& file = dynamic_cast<NyLogV2::LogFileOutputBase&>(*res.m_device);
    file.SetLimits({0, std::uint64_t(1) << 62});
    res.m_device->Write(L"first");
    EXPECT_FALSE(file.Active());
    res.m_device->Write(L"second");
    const std::string text = ReadFile(res.m_path);
    EXPECT_EQ(text.rfind(kBom + "first\r\nLogging to this file stopped: ", 0), 0u) << text;
    EXPECT_NE(text.find(" bytes free, below 4611686018427387904 (MinDiskSpaceToLogMb)\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("second"), std::string::npos);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LogFileTest, EnoughFreeSpaceKeepsTheFile)
{
    const auto res = NyLogV2::CreateLogFileOutput(m_dir.wstring());
    auto& file = dynamic_cast<NyLogV2::LogFileOutputBase&>(*res.m_device);
    file.SetLimits({0, 1});
    res.m_device->Write(L"first");
    res.m_device->Write(L"second");
    EXPECT_TRUE(file.Active());
    EXPECT_EQ(ReadFile(res.m_path), kBom + "first\r\nsecond\r\n");
}

TEST_F(LogFileTest, EmptyScrambledFileIsTheHeaderAlone)
{
    const auto res = NyLogV2::CreateLogEncFileOutput(m_dir.wstring());
    EXPECT_EQ(ReadFile(res.m_path), std::string("LOGZ\x20\x10\xAB\x01", 8));
    const fs::path out = m_dir / "out.log";
    EXPECT_EQ(NyLogV2::DecodeLogFile(res.m_path, out.wstring()), "");
    EXPECT_EQ(ReadFile(out), kBom);
}

TEST_F(LogFileTest, ScrambledRecordsDecodeToCrLfLines)
{
    const auto res = NyLogV2::CreateLogEncFileOutput(m_dir.wstring());
    res.m_device->Write(L"a");
    res.m_device->Write(L"b\nc");
    const std::string raw = ReadFile(res.m_path);
    ASSERT_EQ(raw.size(), 8u + 3 + 5);
    // Keystream of seed 0x6D3C9F47 starts 9e 40 5e: 'a' ^ 9e, CR ^ 40, LF ^ 5e.
    EXPECT_EQ(static_cast<unsigned char>(raw[8]), 0x61 ^ 0x9e);
    EXPECT_EQ(static_cast<unsigned char>(raw[9]), 0x0d ^ 0x40);
    EXPECT_EQ(static_cast<unsigned char>(raw[10]), 0x0a ^ 0x5e);
    const fs::path out = m_dir / "out.log";
    EXPECT_EQ(NyLogV2::DecodeLogFile(res.m_path, out.wstring()), "");
    EXPECT_EQ(ReadFile(out), kBom + "a\r\nb\nc\r\n");
}

TEST_F(LogFileTest, ScrambledTextIsUtf8)
{
    const auto res = NyLogV2::CreateLogEncFileOutput(m_dir.wstring());
    res.m_device->Write(L"\u00e4\u20ac\U0001F600|\x7f");
    res.m_device->Write(std::wstring(1, static_cast<wchar_t>(0xD800)));  // a lone surrogate
    const fs::path out = m_dir / "out.log";
    EXPECT_EQ(NyLogV2::DecodeLogFile(res.m_path, out.wstring()), "");
    EXPECT_EQ(ReadFile(out), kBom + "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80|\x7f\r\n\xEF\xBF\xBD\r\n");
}

TEST_F(LogFileTest, KeystreamRunsOnAcrossRecords)
{
    NyLogV2::StreamTransform transform;
    const std::uint8_t zeros[3] = {0, 0, 0};
    const Utils::ByteArray first = transform.BlockProcess(zeros, 3);
    const Utils::ByteArray second = transform.BlockProcess(zeros, 1);
    EXPECT_EQ(first[0], 0x9e);
    EXPECT_EQ(first[1], 0x40);
    EXPECT_EQ(first[2], 0x5e);
    EXPECT_EQ(second[0], 0x4f);
}

TEST_F(LogFileTest, BlockSizedPayloadDecodes)
{
    const auto res = NyLogV2::CreateLogEncFileOutput(m_dir.wstring());
    res.m_device->Write(std::wstring(131072 - 2, L'x'));
    const fs::path out = m_dir / "out.log";
    EXPECT_EQ(NyLogV2::DecodeLogFile(res.m_path, out.wstring()), "");
    EXPECT_EQ(ReadFile(out), kBom + std::string(131072 - 2, 'x') + "\r\n");
}

struct BadFile {
    std::string content;
    std::string error;
};

void PrintTo(const BadFile& file, std::ostream* os)
{
    *os << file.error;
}

class DecodeErrorTest : public LogFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(DecodeErrorTest, ReportsTheError)
{
    const fs::path in = m_dir / "in.log";
    std::ofstream(in, std::ios::binary) << GetParam().content;
    EXPECT_EQ(NyLogV2::DecodeLogFile(in.wstring(), (m_dir / "out.log").wstring()), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeErrorTest,
                         ::testing::Values(BadFile{"LOGZ\x20\x10\xAB", "Bad size"},
                                           BadFile{std::string("LOGX\x20\x10\xAB\x01", 8), "Bad header"},
                                           BadFile{std::string("LOGZ\x20\x10\xAB\x02", 8), "Bad version"}));

TEST_F(LogFileTest, MissingInputCannotBeOpened)
{
    EXPECT_EQ(NyLogV2::DecodeLogFile((m_dir / "none.log").wstring(), (m_dir / "out.log").wstring()),
              "Can't open input file");
}

TEST_F(LogFileTest, LogDecrWritesTheDecodedCopyBeside)
{
    const auto res = NyLogV2::CreateLogEncFileOutput((m_dir / "log_1.log").wstring());
    const fs::path scrambled = m_dir / "log_1.log";
    fs::rename(res.m_path, scrambled);
    res.m_device->Write(L"hello");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(NyLogV2::LogDecrItem({scrambled.string()}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "File saved as " + (m_dir / "log_1_dc.log").string() + "\n");
    EXPECT_EQ(ReadFile(m_dir / "log_1_dc.log"), kBom + "hello\r\n");
}

TEST_F(LogFileTest, LogDecrItemsCheckTheirParameters)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(NyLogV2::LogDecrItem({}), -1);
    EXPECT_EQ(NyLogV2::LogDecrItem({"a", "b"}), -1);
    EXPECT_EQ(NyLogV2::LogDecrPathItem({}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Please, pass encrypted log name as first arg!\nPlease, pass encrypted log name as first arg!\n"
              "Please, pass path with encrypted logs as first arg!\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(NyLogV2::LogDecrItem({(m_dir / "missing.log").string()}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: Can't open input file\n");
}

TEST_F(LogFileTest, LogDecrPathDecodesEveryLogAndStopsAtTheFirstError)
{
    for (const char* name : {"x.log", "y.log"}) {
        const auto res = NyLogV2::CreateLogEncFileOutput(m_dir.wstring());
        res.m_device->Write(L"text");
        fs::rename(res.m_path, m_dir / name);
    }
    std::ofstream(m_dir / "notes.txt") << "not a log";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(NyLogV2::LogDecrPathItem({m_dir.string()}), 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("File x.log saved as " + (m_dir / "x_dc.log").string() + "\n"), std::string::npos);
    EXPECT_NE(printed.find("File y.log saved as " + (m_dir / "y_dc.log").string() + "\n"), std::string::npos);
    EXPECT_EQ(ReadFile(m_dir / "y_dc.log"), kBom + "text\r\n");

    // The decoded copies are "*.log" too: the next visit fails on the first one it meets.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(NyLogV2::LogDecrPathItem({m_dir.string()}), 0);
    const std::string again = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(again.find("Error: Bad header\n"), std::string::npos) << again;
}

}  // namespace
