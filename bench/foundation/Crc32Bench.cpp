// CRC-32 throughput over packet-sized and file-sized blocks, beside the byte-at-a-time table loop
// it replaced (the baseline the speed goal is measured against, in the same run).
#include "Utils/Crc32.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// The former implementation: one table lookup per byte.
class TableCrc32 {
public:
    TableCrc32()
    {
        for (std::uint32_t i = 0; i < m_table.size(); ++i) {
            std::uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : (crc >> 1);
            m_table[i] = crc;
        }
    }

    std::uint32_t Compute(const std::uint8_t* bytes, std::size_t length) const
    {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < length; ++i)
            crc = m_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
        return ~crc;
    }

private:
    std::array<std::uint32_t, 256> m_table{};
};

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return data;
}

void BM_Crc32(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> data = Pattern(size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Utils::Crc32::Compute(data.data(), static_cast<std::int32_t>(size), 0xFFFFFFFF, true));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void BM_Crc32ByteTable(benchmark::State& state)
{
    static const TableCrc32 table;
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> data = Pattern(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(table.Compute(data.data(), size));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

// A control-packet header, an RTP packet, a socket read, a file block.
BENCHMARK(BM_Crc32)->Arg(16)->Arg(1536)->Arg(64 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_Crc32ByteTable)->Arg(16)->Arg(1536)->Arg(64 * 1024)->Arg(1024 * 1024);

}  // namespace
