// Byte-array copy and append throughput: deep copies, copy-on-write detaches and appends with and
// without growth.
#include "Utils/ByteArray.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> Payload(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    return data;
}

void SetBytes(benchmark::State& state, std::size_t bytesPerIteration)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytesPerIteration));
}

// A new array from caller bytes.
void BM_ByteArrayConstructCopy(benchmark::State& state)
{
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> data = Payload(size);
    for (auto _ : state) {
        Utils::ByteArray a(data.data(), size, 0);
        benchmark::DoNotOptimize(a.Data());
    }
    SetBytes(state, size);
}

// A shared copy costs a reference count, whatever the size.
void BM_ByteArraySharedCopy(benchmark::State& state)
{
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> data = Payload(size);
    const Utils::ByteArray source(data.data(), size, 0);
    for (auto _ : state) {
        Utils::ByteArray copy = source;
        benchmark::DoNotOptimize(copy.Data());
    }
    SetBytes(state, size);
}

// The first write to a shared copy detaches it: the used bytes are copied.
void BM_ByteArrayDetach(benchmark::State& state)
{
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> data = Payload(size);
    const Utils::ByteArray source(data.data(), size, 0);
    for (auto _ : state) {
        Utils::ByteArray copy = source;
        copy.MutableData()[0] = 1;
        benchmark::DoNotOptimize(copy.Data());
    }
    SetBytes(state, size);
}

// Appending chunks into a block made large enough beforehand.
void BM_ByteArrayAppendNoGrow(benchmark::State& state)
{
    const auto chunk = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint32_t kChunks = 64;
    const std::vector<std::uint8_t> data = Payload(chunk);
    for (auto _ : state) {
        Utils::ByteArray a(0, 0, chunk * kChunks);
        for (std::uint32_t i = 0; i < kChunks; ++i) {
            a.Append(data.data(), chunk, false);
        }
        benchmark::DoNotOptimize(a.Data());
    }
    SetBytes(state, static_cast<std::size_t>(chunk) * kChunks);
}

// Appending with growth: every append that does not fit reallocates to exactly the new size.
void BM_ByteArrayAppendGrow(benchmark::State& state)
{
    const auto chunk = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint32_t kChunks = 64;
    const std::vector<std::uint8_t> data = Payload(chunk);
    for (auto _ : state) {
        Utils::ByteArray a;
        for (std::uint32_t i = 0; i < kChunks; ++i) {
            a.Append(data.data(), chunk, true);
        }
        benchmark::DoNotOptimize(a.Data());
    }
    SetBytes(state, static_cast<std::size_t>(chunk) * kChunks);
}

BENCHMARK(BM_ByteArrayConstructCopy)->Arg(160)->Arg(1500)->Arg(64 * 1024);
BENCHMARK(BM_ByteArraySharedCopy)->Arg(160)->Arg(1500)->Arg(64 * 1024);
BENCHMARK(BM_ByteArrayDetach)->Arg(160)->Arg(1500)->Arg(64 * 1024);
BENCHMARK(BM_ByteArrayAppendNoGrow)->Arg(160)->Arg(1500);
BENCHMARK(BM_ByteArrayAppendGrow)->Arg(160)->Arg(1500);

}  // namespace
