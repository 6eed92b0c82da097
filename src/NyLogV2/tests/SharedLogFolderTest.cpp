// Programs that log into one folder at the same time (the plug-in's host, the engine, a restarted
// engine) keep it within "MaxLogsSizeMb" together: two processes flood it, and the folder never
// passes the limit by more than the step at which a file looks at the others again; and the
// clean-up of one never removes the file that another still writes, nor one that another is just
// starting.
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "NyLogV2/Setup/CleanFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using NyLogV2Test::MakeTempDir;
using NyLogV2Test::ReadFile;

constexpr std::uint64_t kLimit = 1048576;  // "MaxLogsSizeMb" = 1
constexpr std::uint64_t kStep = 64 * 1024;

struct SharedCase {
    const char* name;
    std::array<const char*, 2> kinds;  // "plain" or "scrambled", per process
};

void PrintTo(const SharedCase& c, std::ostream* os)
{
    *os << c.name;
}

std::uint64_t FolderBytes(const fs::path& folder)
{
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        const std::uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        total += sizeError ? 0 : size;
    }
    return total;
}

// Starts the flood probe on the folder, "MaxLogsSizeMb" 1.
std::unique_ptr<QProcess> StartProbe(const fs::path& logs, const char* kind)
{
    auto probe = std::make_unique<QProcess>();
    probe->start(QStringLiteral(VX_FLOOD_PROBE), {QString::fromStdString(logs.string()), kind, QStringLiteral("1")});
    return probe;
}

// Until the probe has set up its log file and waits to be told to go.
void WaitUntilReady(QProcess& probe)
{
    ASSERT_TRUE(probe.waitForStarted(30000));
    while (!probe.canReadLine()) {
        ASSERT_TRUE(probe.waitForReadyRead(30000)) << probe.readAllStandardError().toStdString();
    }
    ASSERT_EQ(probe.readLine().trimmed().toStdString(), "ready");
}

// The text of a log file, scrambled or not.
std::string LogText(const fs::path& file)
{
    if (ReadFile(file).rfind("LOGZ", 0) != 0) {
        return ReadFile(file);
    }
    const fs::path decoded = file.parent_path().parent_path() / (file.filename().string() + ".txt");
    EXPECT_EQ(NyLogV2::DecodeLogFile(file.wstring(), decoded.wstring()), "");
    return ReadFile(decoded);
}

class SharedLogFolderTest : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedLogFolderTest, TwoProcessesKeepTheFolderWithinTheLimit)
{
    const fs::path logs = MakeTempDir("shared") / "Logs";
    std::array<std::unique_ptr<QProcess>, 2> probes;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        probes[i] = StartProbe(logs, GetParam().kinds[i]);
    }
    // Both have set up their files (each seeing the folder empty, or nearly) before either floods.
    for (auto& probe : probes) {
        WaitUntilReady(*probe);
    }
    for (auto& probe : probes) {
        probe->write("go\n");
        probe->closeWriteChannel();
    }

    std::uint64_t peak = 0;
    int samples = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto running = [&] {
        return std::any_of(probes.begin(), probes.end(),
                           [](const auto& p) { return p->state() != QProcess::NotRunning; });
    };
    while (running() && std::chrono::steady_clock::now() < deadline) {
        peak = std::max(peak, FolderBytes(logs));
        ++samples;
        for (auto& probe : probes) {
            probe->waitForFinished(2);
        }
    }
    ASSERT_FALSE(running()) << "the probes did not end";
    const std::uint64_t end = FolderBytes(logs);
    peak = std::max(peak, end);
    std::printf("%s: log folder peak %llu bytes, %llu at the end (%d samples); goal at most %llu + %llu\n",
                GetParam().name, static_cast<unsigned long long>(peak), static_cast<unsigned long long>(end),
                samples, static_cast<unsigned long long>(kLimit), static_cast<unsigned long long>(kStep));
    EXPECT_LE(peak, kLimit + kStep);

    // Each file ends with the line that says it reached its share of the limit.
    const std::string prefix = "Logging to this file stopped: it passed ";
    const std::string suffix = " bytes (MaxLogsSizeMb)\r\n";
    for (std::size_t i = 0; i < probes.size(); ++i) {
        QProcess& probe = *probes[i];
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        const fs::path file = probe.readAllStandardOutput().trimmed().toStdString();
        ASSERT_TRUE(fs::exists(file)) << file;
        std::string text;
        if (std::string(GetParam().kinds[i]) == "plain") {
            text = ReadFile(file);
        } else {
            const fs::path decoded = logs.parent_path() / ("decoded" + std::to_string(i) + ".txt");
            ASSERT_EQ(NyLogV2::DecodeLogFile(file.wstring(), decoded.wstring()), "");
            text = ReadFile(decoded);
        }
        const std::size_t lineStart = text.rfind("\r\n", text.size() - 3);
        const std::string last = text.substr(lineStart == std::string::npos ? 0 : lineStart + 2);
        EXPECT_EQ(last.rfind(prefix, 0), 0u) << file << ": " << last;
        EXPECT_TRUE(last.ends_with(suffix)) << file << ": " << last;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SharedLogFolderTest,
                         ::testing::Values(SharedCase{"Plain", {"plain", "plain"}},
                                           SharedCase{"Scrambled", {"scrambled", "scrambled"}},
                                           SharedCase{"PlainBesideScrambled", {"plain", "scrambled"}}),
                         [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

// However old the file that another process writes and whatever the limits, the clean-up of a
// process that starts (a restarted engine) leaves it; once that process has ended, it may go.
TEST(SharedLogFolderCleanUpTest, TheFileThatAnotherProcessWritesIsNeverRemoved)
{
    const fs::path logs = MakeTempDir("held") / "Logs";
    const std::unique_ptr<QProcess> probe = StartProbe(logs, "scrambled");
    WaitUntilReady(*probe);
    fs::path held;
    for (const auto& entry : fs::directory_iterator(logs)) {
        held = entry.path();
    }
    ASSERT_FALSE(held.empty());
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(held, old);
    const fs::path newer = logs / "log_newer.log";
    std::ofstream(newer, std::ios::binary).close();
    fs::resize_file(newer, kLimit);
    AppUtils::CleanFilesParams rule;
    rule.DirPath = logs.wstring();
    rule.RemainFilesCnt = 1;
    rule.MaxFilesSizeMb = 1;

    auto capture = NyLogV2Test::CaptureAll();
    EXPECT_EQ(AppUtils::CleanFiles(rule), 0);
    ASSERT_TRUE(fs::exists(held));
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|Cannot remove the file by cnt: " + held.wstring()).size(), 1u);
    EXPECT_EQ(NyLogV2Test::Matching(*capture, L"R|Warning|Cannot remove the file by size: " + held.wstring()).size(),
              1u);

    probe->write("go\n");
    probe->closeWriteChannel();
    ASSERT_TRUE(probe->waitForFinished(60000));
    EXPECT_EQ(probe->exitCode(), 0) << probe->readAllStandardError().toStdString();
    fs::last_write_time(held, old);
    EXPECT_EQ(AppUtils::CleanFiles(rule), 1);
    EXPECT_FALSE(fs::exists(held));
}

// What another process's clean-up does while a log file starts, at the device's first try to take
// its lock; its next try ends it.
enum class Race {
    RemovesTheFile,     // the whole clean-up, the file not yet locked
    HoldsItsLock,       // its lock on the file, as while it looks at it
    RemovesWhileLocked  // its lock, and the file removed under it
};

const char* const kRaceNames[] = {"RemovesTheFile", "HoldsItsLock", "RemovesWhileLocked"};

void PrintTo(Race race, std::ostream* os)
{
    *os << kRaceNames[static_cast<int>(race)];
}

using RaceCase = std::tuple<Race, std::size_t>;  // and the device: 0 plain, 1 scrambled

class SharedLogFolderStartRaceTest : public ::testing::TestWithParam<RaceCase> {
protected:
    void TearDown() override
    {
        NyLogV2::detail::SetFileLockHookForTest(nullptr);
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    int m_fd = -1;
};

// Every file but the newest (dated an hour ahead) goes by count, the starting one included unless
// it is held.
AppUtils::CleanFilesParams KeepOnlyTheNewest(const fs::path& logs)
{
    const fs::path newest = logs / "log_newest.log";
    std::ofstream(newest).close();
    fs::last_write_time(newest, fs::file_time_type::clock::now() + std::chrono::hours(1));
    AppUtils::CleanFilesParams rule;
    rule.DirPath = logs.wstring();
    rule.RemainFilesCnt = 1;
    return rule;
}

TEST_P(SharedLogFolderStartRaceTest, AStartingFileIsNeverRemoved)
{
    const auto [race, device] = GetParam();
    const fs::path logs = MakeTempDir("race");
    const AppUtils::CleanFilesParams rule = KeepOnlyTheNewest(logs);
    int tries = 0;
    NyLogV2::detail::SetFileLockHookForTest([&, race = race](const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        if (++tries == 1 && race == Race::RemovesTheFile) {
            EXPECT_EQ(AppUtils::CleanFiles(rule), 1);
        } else if (tries == 1) {
            m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
            if (race == Race::RemovesWhileLocked) {
                ASSERT_EQ(::unlink(name.constData()), 0);
            }
        } else if (tries == 2 && m_fd >= 0) {
            ::close(std::exchange(m_fd, -1));
        }
    });
    const NyLogV2::LogFileOutputResult res =
        device == 0 ? NyLogV2::CreateLogFileOutput(logs.wstring()) : NyLogV2::CreateLogEncFileOutput(logs.wstring());
    NyLogV2::detail::SetFileLockHookForTest(nullptr);
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
    }
    res.m_device->Write(L"first");

    EXPECT_EQ(AppUtils::CleanFiles(rule), 0);
    ASSERT_TRUE(fs::exists(res.m_path));
    EXPECT_EQ(LogText(res.m_path), "\xEF\xBB\xBF" "first\r\n");
}

std::string RaceName(const ::testing::TestParamInfo<RaceCase>& info)
{
    return std::string(kRaceNames[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) == 0 ? "Plain" : "Scrambled");
}

INSTANTIATE_TEST_SUITE_P(Starts, SharedLogFolderStartRaceTest,
                         ::testing::Combine(::testing::Values(Race::RemovesTheFile, Race::HoldsItsLock,
                                                              Race::RemovesWhileLocked),
                                            ::testing::Values(std::size_t{0}, std::size_t{1})),
                         RaceName);

}  // namespace
