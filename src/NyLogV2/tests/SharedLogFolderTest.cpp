// Programs that log into one folder at the same time (the plug-in's host, the engine, a restarted
// engine) keep it within "MaxLogsSizeMb" together: two processes flood it, and the folder never
// passes the limit by more than the step at which a file looks at the others again; a file that
// stopped because the others held the room goes on once a clean-up has freed it; and the clean-up
// of one never removes the file that another still writes, nor one that another is just starting.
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
#include <regex>
#include <string>
#include <thread>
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

// Until the probe has set up its log file and waits for commands; file: the file's path.
void WaitUntilReady(QProcess& probe, fs::path* file = nullptr)
{
    ASSERT_TRUE(probe.waitForStarted(30000));
    while (!probe.canReadLine()) {
        ASSERT_TRUE(probe.waitForReadyRead(30000)) << probe.readAllStandardError().toStdString();
    }
    const std::string line = probe.readLine().trimmed().toStdString();
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
    if (file != nullptr) {
        *file = line.substr(6);
    }
}

// The probe's next line of output (empty when none came within two minutes), the folder's size
// sampled into peak meanwhile.
std::string AwaitLine(QProcess& probe, const fs::path& logs, std::uint64_t& peak)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!probe.canReadLine() && probe.state() != QProcess::NotRunning &&
           std::chrono::steady_clock::now() < deadline) {
        peak = std::max(peak, FolderBytes(logs));
        probe.waitForReadyRead(2);
    }
    return probe.canReadLine() ? probe.readLine().trimmed().toStdString() : std::string();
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
    std::array<fs::path, 2> files;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        probes[i] = StartProbe(logs, GetParam().kinds[i]);
    }
    // Both have set up their files (each seeing the folder empty, or nearly) before either floods.
    for (std::size_t i = 0; i < probes.size(); ++i) {
        WaitUntilReady(*probes[i], &files[i]);
    }
    for (auto& probe : probes) {
        probe->write("flood\n");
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
        const fs::path& file = files[i];
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string text = LogText(file);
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

    probe->write("flood\n");
    probe->closeWriteChannel();
    ASSERT_TRUE(probe->waitForFinished(60000));
    EXPECT_EQ(probe->exitCode(), 0) << probe->readAllStandardError().toStdString();
    fs::last_write_time(held, old);
    EXPECT_EQ(AppUtils::CleanFiles(rule), 1);
    EXPECT_FALSE(fs::exists(held));
}

// The plug-in's host (E1) idles while an engine (E2) floods the folder and ends; the host then
// floods and stops at what a file always gets; a restarted engine (E3) removes E2's file at its
// start; the host's next records go on into its file, and the folder stays within the limit.
TEST(SharedLogFolderResumeTest, AFileStoppedByAnotherProcessGoesOnOnceItsFileIsRemoved)
{
    const fs::path logs = MakeTempDir("resume") / "Logs";
    std::uint64_t peak = 0;
    fs::path hostFile;
    fs::path engineFile;
    const std::unique_ptr<QProcess> host = StartProbe(logs, "scrambled");
    WaitUntilReady(*host, &hostFile);
    const std::unique_ptr<QProcess> engine = StartProbe(logs, "scrambled");
    WaitUntilReady(*engine, &engineFile);
    engine->write("flood\n");
    engine->closeWriteChannel();
    ASSERT_EQ(AwaitLine(*engine, logs, peak), "stopped");
    ASSERT_TRUE(engine->waitForFinished(60000));
    // The clean-up orders files by their last write in whole seconds, equal ones as the folder lists
    // them: the engine's file is dated back, so that it is the older one however fast this runs.
    fs::last_write_time(engineFile, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    host->write("flood\n");
    ASSERT_EQ(AwaitLine(*host, logs, peak), "stopped");
    const std::uint64_t stopped = fs::file_size(hostFile);

    const std::uint64_t engineBytes = fs::file_size(engineFile);
    // Its start, clean-up included, is watched too: its file takes the start's records while the
    // engine's file is still there.
    const std::unique_ptr<QProcess> restarted = StartProbe(logs, "scrambled");
    ASSERT_TRUE(restarted->waitForStarted(30000));
    ASSERT_EQ(AwaitLine(*restarted, logs, peak).rfind("ready ", 0), 0u);
    EXPECT_FALSE(fs::exists(engineFile));
    host->write("resume\n");
    host->closeWriteChannel();
    const std::string resumed = AwaitLine(*host, logs, peak);
    ASSERT_TRUE(host->waitForFinished(60000));
    const std::uint64_t after = fs::file_size(hostFile);
    restarted->closeWriteChannel();
    ASSERT_TRUE(restarted->waitForFinished(60000));
    peak = std::max(peak, FolderBytes(logs));
    std::printf("engine's file %llu bytes; host's file %llu bytes when it stopped (it always gets %llu), %llu after "
                "the restarted engine's clean-up; log folder peak %llu bytes, goal at most %llu + %llu\n",
                static_cast<unsigned long long>(engineBytes), static_cast<unsigned long long>(stopped),
                static_cast<unsigned long long>(kStep), static_cast<unsigned long long>(after),
                static_cast<unsigned long long>(peak),
                static_cast<unsigned long long>(kLimit), static_cast<unsigned long long>(kStep));
    EXPECT_EQ(resumed, "resumed") << host->readAllStandardError().toStdString();
    EXPECT_LE(stopped, kStep);
    EXPECT_GT(after, kStep);
    EXPECT_LE(peak, kLimit + kStep);
    EXPECT_EQ(host->exitCode(), 0);
    // Where it stopped, it says that it went on and how much it left out.
    const std::string text = LogText(hostFile);
    const std::string stop = "Logging to this file stopped: it passed 65536 bytes (MaxLogsSizeMb)\r\n";
    const std::size_t at = text.find(stop);
    ASSERT_NE(at, std::string::npos);
    const std::string next = text.substr(at + stop.size(), 512);
    const std::regex gap("^Logging to this file resumed: [1-9][0-9]* records were left out \\(MaxLogsSizeMb\\)\r\n"
                         "[^\r]*\\|record [0-9]+ x+\r\n");
    EXPECT_TRUE(std::regex_search(next, gap)) << next;
}

struct ResumeCase {
    const char* name;
    bool other;      // a second file fills the folder first
    bool removed;    // and is removed once the first has stopped
    bool resumes;
};

void PrintTo(const ResumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharedLogFolderResumeTableTest : public ::testing::TestWithParam<ResumeCase> {
protected:
    void TearDown() override
    {
        for (auto& file : m_files) {
            file.m_device.reset();
        }
    }

    // A plain log file in the folder that shares "MaxLogsSizeMb" 1 with the folder's other log files.
    NyLogV2::LogFileOutputBase& AddFile()
    {
        m_files.push_back(NyLogV2::CreateLogFileOutput(m_logs.wstring()));
        auto& file = dynamic_cast<NyLogV2::LogFileOutputBase&>(*m_files.back().m_device);
        file.SetLimits({kLimit, 0});
        const std::wstring path = m_files.back().m_path;
        file.ShareLimitWithFolder([path] { return AppUtils::OtherLogFilesBytes(path); }, kStep);
        return file;
    }

    // Records until the file stops; how many it took.
    int Flood(NyLogV2::LogFileOutputBase& file)
    {
        int n = 0;
        while (file.Active() && n < 100000) {
            file.Write(Record(n++));
        }
        return n;
    }

    static std::wstring Record(int n) { return L"record " + std::to_wstring(n) + L" " + std::wstring(100, L'x'); }

    const fs::path m_logs = MakeTempDir("resume-table");
    std::vector<NyLogV2::LogFileOutputResult> m_files;
};

// A file goes on only where the others have made room since it stopped, not when it stopped by
// its own size or the others still hold the room; its first line then says how many records it
// left out, the one at which it stopped included.
TEST_P(SharedLogFolderResumeTableTest, AStoppedFileGoesOnOnlyInRoomTheOthersFreed)
{
    const ResumeCase& c = GetParam();
    NyLogV2::LogFileOutputBase& first = AddFile();
    if (c.other) {
        Flood(AddFile());
    }
    Flood(first);
    const std::wstring path = m_files.front().m_path;
    const std::uint64_t stopped = fs::file_size(path);
    if (c.removed) {
        m_files.back().m_device.reset();
        fs::remove(m_files.back().m_path);
    }
    // Records a few milliseconds apart: a stopped file looks at the folder at most once a second.
    int dropped = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + (c.resumes ? std::chrono::seconds(30) : std::chrono::milliseconds(2500));
    int n = 1000000;
    while (!first.Active() && std::chrono::steady_clock::now() < until) {
        first.Write(Record(n++));
        dropped += first.Active() ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(first.Active(), c.resumes);
    if (!c.resumes) {
        EXPECT_EQ(fs::file_size(path), stopped);
        return;
    }
    const std::string line = "Logging to this file resumed: " + std::to_string(dropped + 1) +
                             " records were left out (MaxLogsSizeMb)\r\nrecord " + std::to_string(n - 1) + " ";
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find(line), stopped) << text.substr(stopped);
    Flood(first);
    EXPECT_GT(fs::file_size(path), kLimit - kStep);
}

INSTANTIATE_TEST_SUITE_P(Folders, SharedLogFolderResumeTableTest,
                         ::testing::Values(ResumeCase{"OtherRemoved", true, true, true},
                                           ResumeCase{"OtherKept", true, false, false},
                                           ResumeCase{"Alone", false, false, false}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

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
