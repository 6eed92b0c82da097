#include "Utils/TimerTicks.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "Utils/tests/SysTestSupport.h"

namespace {

using Utils::detail::ParseTickOffset;
using Utils::detail::TicksAt;

struct OffsetCase {
    const char* text;
    std::optional<std::uint32_t> expected;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }

class ParseTickOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ParseTickOffsetTest, TakesOnlyA32BitNumber)
{
    EXPECT_EQ(ParseTickOffset(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTickOffsetTest,
    ::testing::Values(OffsetCase{"0", 0u}, OffsetCase{"5000", 5000u}, OffsetCase{"4294967040", 0xFFFFFF00u},
                      OffsetCase{"0xFFFFFF00", 0xFFFFFF00u}, OffsetCase{"0Xffffff00", 0xFFFFFF00u},
                      OffsetCase{"4294967295", 0xFFFFFFFFu}, OffsetCase{"4294967296", std::nullopt},
                      OffsetCase{"0x100000000", std::nullopt}, OffsetCase{"", std::nullopt},
                      OffsetCase{"0x", std::nullopt}, OffsetCase{"-1", std::nullopt}, OffsetCase{"+5", std::nullopt},
                      OffsetCase{" 5", std::nullopt}, OffsetCase{"5 ", std::nullopt},
                      OffsetCase{"12ms", std::nullopt}, OffsetCase{"0x-5", std::nullopt}));

struct WrapCase {
    std::uint64_t monotonicMs;
    std::uint32_t offset;
    std::uint32_t ticks;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.monotonicMs << " + " << c.offset; }

class TicksAtTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TicksAtTest, WrapsAt32Bits)
{
    EXPECT_EQ(TicksAt(GetParam().monotonicMs, GetParam().offset), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Values, TicksAtTest,
                         ::testing::Values(WrapCase{0, 0xFFFFFF00u, 0xFFFFFF00u}, WrapCase{0xFF, 0xFFFFFF00u, 0xFFFFFFFFu},
                                           WrapCase{0x100, 0xFFFFFF00u, 0u}, WrapCase{0x110, 0xFFFFFF00u, 0x10u},
                                           WrapCase{0x100000005ull, 0, 5u}, WrapCase{1234, 0, 1234u}));

TEST(TimerTicksTest, CountsMillisecondsAndSleeps)
{
    Utils::TimerTicks timer;
    timer.Start();
    timer.Sleep(30);
    EXPECT_GE(timer.Elapsed(), 30u);
    EXPECT_LT(timer.Elapsed(), 5000u);
}

// The probe runs from a folder of its own, with or without the debug marker beside it.
struct ProbeCase {
    const char* name;
    const char* offsetText;
    bool debugMode;
    std::uint32_t expectedOffset;
    const char* debugLogLine;  // "" when none is expected
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class TickOffsetProcessTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(TickOffsetProcessTest, OffsetOnlyInDebugMode)
{
    const ProbeCase& c = GetParam();
    const SysTest::TempDir dir;
    const std::filesystem::path probe = dir.Path() / "UtilsTickProbe";
    std::filesystem::copy_file(VX_TICK_PROBE, probe);
    if (c.debugMode)
        dir.Write("debug.mode", "");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_TICK_OFFSET", c.offsetText);
    env.insert("TMPDIR", QString::fromStdString(dir.Path().string()));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(probe.string()), QStringList());
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::uint32_t ahead = process.readAllStandardOutput().trimmed().toUInt();
    EXPECT_LT(ahead - c.expectedOffset, 1000u) << ahead;

    std::ifstream log(dir.Path() / "debug_log_UtilsTickProbe.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (*c.debugLogLine == 0)
        EXPECT_EQ(text, "");
    else
        EXPECT_NE(text.find(c.debugLogLine), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TickOffsetProcessTest,
    ::testing::Values(ProbeCase{"JustBeforeTheWrap", "0xFFFFFF00", true, 0xFFFFFF00u, ""},
                      ProbeCase{"NoDebugMode", "0xFFFFFF00", false, 0u, ""},
                      ProbeCase{"NotANumber", "12ms", true, 0u, "VX_TICK_OFFSET ignored, not a 32-bit number: '12ms'"}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
