/*
 * Runs the engine program's ReadDtmfFromFile item in a sandbox, once on a wave file built in
 * memory and once without its argument. TonePairsWave writes the RIFF header and the samples
 * through Put16 and Put32. Each test then checks the child's output and its exit code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProgramSandbox.h"

namespace {

using VoxmereTest::ProgramSandbox;

// Writes the low byte first, because RIFF fields and samples are little-endian; any bits above 16
// are dropped.
void Put16(std::string& s, unsigned v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& s, std::uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A mono 16-bit wave file at 8000 Hz: each pair of tones for 200 ms, then 100 ms of silence.
std::string TonePairsWave(const std::vector<std::pair<double, double>>& pairs)
{
    std::string data;
    for (const auto& [low, high] : pairs) {
        // 2400 samples are 300 ms at 8000 Hz, and only the first 1600 carry the tones. Each sine
        // peaks at 7000, so their sum stays within a 16-bit sample.
        for (int i = 0; i < 2400; ++i) {
            const double t = i / 8000.0;
            const double v = i < 1600 ? 7000 * (std::sin(2 * M_PI * low * t) + std::sin(2 * M_PI * high * t)) : 0;
            Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
        }
    }
    std::string s = "RIFF";
    // Counts the 36 header bytes that follow this field plus the data. For three pairs that is 3 ×
    // 2400 × 2 = 14400 data bytes, so the field holds 14436.
    Put32(s, static_cast<std::uint32_t>(36 + data.size()));
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, 1);
    Put32(s, 8000);
    Put32(s, 16000);
    Put16(s, 2);
    Put16(s, 16);
    s += "data";
    Put32(s, static_cast<std::uint32_t>(data.size()));
    return s + data;
}

TEST(ReadDtmfFromFileItem, PrintsTheSpecialDigitsOfAWaveFileAndWaitsForAKey)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    // Special "1", "D", then a standard "5", which this item does not look for.
    program.WriteFile("tones.wav", TonePairsWave({{1721, 2301}, {2154, 2891}, {770, 1336}}));
    const std::unique_ptr<VoxmereTest::Child> child =
        program.Start({"/entry", "ReadDtmfFromFile", (program.Dir() / "tones.wav").string()});
    ASSERT_TRUE(child->WaitStdout("Special dtmf signals detected: 1D", 60000)) << child->Stdout() << child->Stderr();
    // The result has no trailing newline, and after printing it the item waits for a line on
    // stdin.
    EXPECT_TRUE(child->Running()) << "the item waits for a key";
    child->WriteStdin("\n");
    EXPECT_EQ(child->Wait(60000), std::optional<int>(0));
    EXPECT_EQ(child->Stdout(), "Special dtmf signals detected: 1D");
}

TEST(ReadDtmfFromFileItem, AWrongCommandLineGivesTheUsage)
{
    ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    const std::unique_ptr<VoxmereTest::Child> child = program.Start({"/entry", "ReadDtmfFromFile"});
    EXPECT_EQ(child->Wait(60000), std::optional<int>(255));
    EXPECT_EQ(child->Stdout(), "Wrong cmd. Expected: ReadDtmfFromFile filename\n");
}

}  // namespace
