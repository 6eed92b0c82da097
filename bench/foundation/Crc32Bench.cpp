// CRC-32 throughput over packet-sized and file-sized blocks.
#include "Utils/Crc32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_Crc32(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Utils::Crc32::Compute(data.data(), static_cast<std::int32_t>(size), 0xFFFFFFFF, true));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

// A control-packet header, an RTP packet, a socket read, a file block.
BENCHMARK(BM_Crc32)->Arg(16)->Arg(1500)->Arg(64 * 1024)->Arg(1024 * 1024);

}  // namespace
