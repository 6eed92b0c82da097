// An error thrown a few calls deep, caught and described, as a refused control packet is: its
// time, and the resident memory the first one and all the later ones add. Beside it, the same
// trace named through the debugging information's line tables, as descriptions were made before.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "ESS/Throw.h"
#include "Platform/WinImpl/StackWalkerEx.h"

namespace {

struct Resident {
    double m_all = 0;   // MiB
    double m_anon = 0;  // MiB not backed by a file (heap, stacks, anonymous maps)
};

Resident ResidentMiB()
{
    long pages = 0, resident = 0, shared = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld %ld", &pages, &resident, &shared) != 3)
            resident = shared = 0;
        std::fclose(f);
    }
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    return {static_cast<double>(resident) * page, static_cast<double>(resident - shared) * page};
}

// A few frames between the catch and the throw, as between the client and a decoder.
template <int Depth>
__attribute__((noinline)) void Refuse()
{
    if constexpr (Depth == 0)
        ESS_THROW_MSG(L"refused: unknown command");
    else
        Refuse<Depth - 1>();
    asm volatile("" ::: "memory");
}

std::size_t ThrowAndDescribe()
{
    try {
        Refuse<4>();
    } catch (const ESS::Exception& e) {
        return std::string(e.what()).size();
    }
    return 0;
}

// The former description: every frame resolved through the line tables of the debugging
// information, which are read whole on the first use and kept.
std::size_t ThrowAndDescribeThroughLineTables()
{
    const ESS::ExceptionStackTraceScopedDisabler untraced;
    try {
        Refuse<4>();
    } catch (const ESS::Exception& e) {
        std::string text = e.what();
        for (const std::uint64_t address : Platform::CaptureStackAddresses(nullptr))
            text += Platform::ResolveFrame(address).m_name + "\n";
        return text.size();
    }
    return 0;
}

template <std::size_t (*Describe)()>
void Measure(benchmark::State& state)
{
    // The first one in the process, before any other, with what it adds to the resident memory.
    static const Resident s_before = ResidentMiB();
    static double s_firstMs = 0;
    static const Resident s_afterFirst = [] {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Describe());
        s_firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return ResidentMiB();
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(Describe());
    state.counters["first_ms"] = s_firstMs;
    const Resident now = ResidentMiB();
    state.counters["first_rss_MiB"] = s_afterFirst.m_all - s_before.m_all;
    state.counters["first_anon_MiB"] = s_afterFirst.m_anon - s_before.m_anon;
    state.counters["later_rss_MiB"] = now.m_all - s_afterFirst.m_all;
}

void BM_ExceptionThrownAndDescribed(benchmark::State& state)
{
    Measure<&ThrowAndDescribe>(state);
}

void BM_TraceNamedThroughLineTables(benchmark::State& state)
{
    Measure<&ThrowAndDescribeThroughLineTables>(state);
}

// In this order: the line tables' memory stays once read.
BENCHMARK(BM_ExceptionThrownAndDescribed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceNamedThroughLineTables)->Unit(benchmark::kMillisecond);

}  // namespace
