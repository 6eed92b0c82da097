// Records per second into a plain and a scrambled log file, beside spdlog's synchronous file sink
// doing the same work (one formatted line per record, flushed after each).
#include "NyLogV2/Formatters.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Output/LogFileOutputBase.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>

namespace {

std::filesystem::path BenchDir()
{
    // The function-local static is made once per process on the first call, so every benchmark
    // shares one directory. create_directories does nothing when the directory already exists.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "nylog-bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// create makes a log file in the bench directory. The log root's directions are then replaced by
// that file alone, with CSV formatting, so no other output adds to the cost. Each iteration adds
// one record carrying a running counter.
void RunNyLog(benchmark::State& state, NyLogV2::LogFileOutputResult (*create)(const std::wstring&))
{
    const NyLogV2::LogFileOutputResult file = create(BenchDir().wstring());
    NyLogV2::LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
        dirs.Items().clear();
        dirs.Add({"bench-dir", NyLogV2::CreateCsvFormatter(), file.m_device});
    });
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Bench", NyLogV2::CtorMode::Generator);
    std::uint32_t i = 0;
    for (auto _ : state) {
        log.Add(NyLogV2::TagInfo, "loop {} value", i++);
    }
    state.SetItemsProcessed(state.iterations());
    // The file is removed after each run, so repeated runs do not pile up files.
    std::filesystem::remove(file.m_path);
}

void BM_NyLogPlainFile(benchmark::State& state)
{
    RunNyLog(state, &NyLogV2::CreateLogFileOutput);
}

void BM_NyLogScrambledFile(benchmark::State& state)
{
    RunNyLog(state, &NyLogV2::CreateLogEncFileOutput);
}

void BM_SpdlogFileSink(benchmark::State& state)
{
    const auto path = BenchDir() / "spdlog.log";
    // Passing true truncates a file left by an earlier run.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), true);
    spdlog::logger logger("bench", sink);
    // Time, thread, path, tag and text, as the log-file line carries them.
    logger.set_pattern("%H:%M:%S.%e %m/%d|%t| [R.Bench-0] | [%l] |%v");
    // Flushing at trace level flushes after every record, which matches the per-record flush of
    // the log outputs.
    logger.flush_on(spdlog::level::trace);
    std::uint32_t i = 0;
    for (auto _ : state) {
        logger.info("loop {} value", i++);
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove(path);
}

BENCHMARK(BM_NyLogPlainFile);
BENCHMARK(BM_NyLogScrambledFile);
BENCHMARK(BM_SpdlogFileSink);

}  // namespace
