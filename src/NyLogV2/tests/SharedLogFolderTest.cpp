// Programs that log into one folder at the same time (the plug-in's host, the engine, a restarted
// engine) keep it within "MaxLogsSizeMb" together: two processes flood it, and the folder never
// passes the limit by more than the step at which a file looks at the others again; and the
// clean-up of one never removes the file that another still writes.
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Setup/CleanFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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

}  // namespace
