/*
 * Checks the SMBIOS reader on tables built byte by byte: Structure makes one structure, Join
 * chains them, and Raw prefixes the 8-byte header that the reader's callers expect. The table is
 * written either to a file named by VX_SMBIOS_FILE or into a sys/firmware/dmi/tables tree under a
 * root set with SetFirmwareRoot. In every case tested, SmBiosInfoItem prints the system
 * information record or the error text after "SMBIOS info: " and returns 0. GetSystemInfoImpl
 * throws instead, so the error tests can match each fault's message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/WinImpl/Win32/Smbios.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/TextEncodings.h"
#include "Utils/WidenString.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes type, length and the two fixed bytes 0x34 0x12, then the numbers, padded with zeros or
// cut to length. Each string follows with its zero, and a structure with no strings gets one extra
// zero, so every structure ends in two zeros. For example, kBios is 18 formatted bytes followed by
// Vendor, 2.1 and a final zero. A length of 3 cuts off even the second fixed byte.
Bytes Structure(std::uint8_t type, std::uint8_t length, const Bytes& numbers, const std::vector<std::string>& strings)
{
    Bytes s{type, length, 0x34, 0x12};
    s.insert(s.end(), numbers.begin(), numbers.end());
    s.resize(length, 0);
    for (const std::string& text : strings) {
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
    }
    if (strings.empty())
        s.push_back(0);
    s.push_back(0);
    return s;
}

// The raw buffer: header with the table's length (or another one), then the table.
std::string Raw(const Bytes& table, std::optional<std::uint32_t> length = std::nullopt)
{
    const std::uint32_t n = length ? *length : static_cast<std::uint32_t>(table.size());
    // The length is stored little-endian in the last four header bytes: a 300-byte table gives
    // 0x2C, 0x01, 0, 0.
    std::string raw{0, 3, 4, 0, static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                    static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    raw.append(table.begin(), table.end());
    return raw;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes kBios = Structure(0, 0x12, {1, 2}, {"Vendor", "2.1"});
// kSystem's four numbers are string numbers 1 to 4, which the Good row prints as manufacturer,
// product, version and serial; the product's trailing spaces are kept.
const Bytes kSystem = Structure(1, 8, {1, 2, 3, 4}, {"Maker A", "Board 7  ", "1.0", "S123"});

struct SmbiosCase {
    const char* m_name;
    std::string m_raw;
    const char* m_line;  // what the item prints after "SMBIOS info: " (its start for errors)
};

void PrintTo(const SmbiosCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class SmbiosItemTest : public ::testing::TestWithParam<SmbiosCase> {};

TEST_P(SmbiosItemTest, PrintsTheRecordOrTheError)
{
    SysTest::TempDir dir;
    const std::filesystem::path file = dir.Write("raw.bin", GetParam().m_raw);
    SysTest::ScopedEnv env("VX_SMBIOS_FILE", file.string());
    std::ostringstream out;
    // The item returns 0 whether it printed the record or an error.
    EXPECT_EQ(Win32::SmBiosInfoItem(out), 0);
    const std::string expected = std::string("SMBIOS info: ") + GetParam().m_line;
    EXPECT_EQ(out.str().substr(0, expected.size()), expected) << out.str();
}

// Every failing table still makes the item return 0 and print an exception description. TooShort
// has a type 1 structure of length 7, one byte short of the serial's number, and EmptyFile gives
// no table at all.
INSTANTIATE_TEST_SUITE_P(
    Tables, SmbiosItemTest,
    ::testing::Values(
        SmbiosCase{"Good", Raw(Join({kBios, kSystem})), "manufacturer 'Maker A'; product 'Board 7  '; ver 1.0; serial S123\n"},
        SmbiosCase{"TooShort", Raw(Join({kBios, Structure(1, 7, {1, 2, 3}, {"a"})})), "Exception type"},
        SmbiosCase{"NoSystemInformation", Raw(kBios), "Exception type"},
        SmbiosCase{"SerialIsStringZero", Raw(Structure(1, 8, {1, 2, 3, 0}, {"a", "b", "c"})), "Exception type"},
        SmbiosCase{"EndsInsideStrings", Raw(Bytes(kSystem.begin(), kSystem.end() - 4)), "Exception type"},
        SmbiosCase{"HeaderLengthBelowFour", Raw(Join({Structure(0, 3, {}, {}), kSystem})), "Exception type"},
        // The header claims more than there is: the table ends with the bytes read.
        SmbiosCase{"LyingLength", Raw(Bytes(kSystem.begin(), kSystem.end() - 4), 4096), "Exception type"},
        SmbiosCase{"LengthShorterThanData", Raw(Join({kBios, kSystem}), static_cast<std::uint32_t>(kBios.size())),
                   "Exception type"},
        SmbiosCase{"EmptyFile", "", "Exception type"}),
    [](const ::testing::TestParamInfo<SmbiosCase>& info) { return std::string(info.param.m_name); });

struct ErrorCase {
    const char* m_name;
    std::string m_raw;
    const char* m_message;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class SmbiosErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SmbiosErrorTest, NamesTheFault)
{
    SysTest::TempDir dir;
    SysTest::ScopedEnv env("VX_SMBIOS_FILE", dir.Write("raw.bin", GetParam().m_raw).string());
    try {
        Win32::GetSystemInfoImpl();
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // ExceptionInfo gives the description as wide text, so the expected message is widened
        // before the search.
        EXPECT_NE(Utils::ExceptionInfo(e).GetDescription().find(Utils::WidenString(GetParam().m_message)), std::wstring::npos)
            << Utils::UnicodeToUtf8(Utils::ExceptionInfo(e).GetDescription());
    }
}

// String number 0 is refused, and so is a number above the count of strings, such as 9 against
// three strings. A table that stops inside strings, inside a structure being skipped, or inside
// the formatted area (6 of 8 bytes) ends the data early.
INSTANTIATE_TEST_SUITE_P(
    Tables, SmbiosErrorTest,
    ::testing::Values(ErrorCase{"TooShort", Raw(Structure(1, 7, {1, 2, 3}, {"a"})), "invalid structure"},
                      ErrorCase{"NoSystemInformation", Raw(kBios), "System information not found"},
                      ErrorCase{"SerialIsStringZero", Raw(Structure(1, 8, {1, 2, 3, 0}, {"a", "b", "c"})),
                                "invalid string index 0 in System information structure"},
                      ErrorCase{"NumberAboveCount", Raw(Structure(1, 8, {1, 2, 3, 9}, {"a", "b", "c"})),
                                "invalid string index 9 in System information structure"},
                      ErrorCase{"EndsInsideStrings", Raw(Bytes(kSystem.begin(), kSystem.end() - 4)), "unexpected end of data"},
                      ErrorCase{"EndsInsideSkippedStructure", Raw(Bytes(kBios.begin(), kBios.end() - 2)),
                                "unexpected end of data"},
                      ErrorCase{"HeaderLengthBelowFour", Raw(Structure(0, 3, {}, {})), "invalid structure header"},
                      ErrorCase{"LyingLength", Raw(Bytes(kSystem.begin(), kSystem.end() - 4), 4096), "unexpected end of data"},
                      ErrorCase{"FormattedAreaPastTheEnd", Raw(Bytes(kSystem.begin(), kSystem.begin() + 6)),
                                "unexpected end of data"},
                      ErrorCase{"Missing", "", "get size failed, error #"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.m_name); });

// The kernel's firmware tables under a root of the test's: the entry point gives the version, the
// table follows the 8-byte header that the reader's callers expect.
struct FirmwareCase {
    const char* m_name;
    Bytes m_entryPoint;
    Bytes m_header;  // method, major, minor, DMI revision
};

void PrintTo(const FirmwareCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class SmbiosFirmwareTest : public ::testing::TestWithParam<FirmwareCase> {
protected:
    // Clearing the root afterwards keeps later tests from reading this directory.
    ~SmbiosFirmwareTest() override { Win32::SetFirmwareRoot({}); }

    SysTest::TempDir m_root;
};

Bytes EntryPoint(const std::string& anchor, std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes)
{
    // Fills a zeroed entry point of the given size with the anchor text, then with the listed
    // offset and value pairs.
    Bytes entry(size, 0);
    std::copy(anchor.begin(), anchor.end(), entry.begin());
    for (const auto& [offset, value] : bytes)
        entry[offset] = value;
    return entry;
}

TEST_P(SmbiosFirmwareTest, TheItemReadsTheKernelsTables)
{
    // A type 127 structure of length 4 follows the system record in the kernel's table.
    const Bytes table = Join({kBios, kSystem, Structure(127, 4, {}, {})});
    const std::filesystem::path tables = m_root.Path() / "sys/firmware/dmi/tables";
    std::filesystem::create_directories(tables);
    std::ofstream(tables / "smbios_entry_point", std::ios::binary)
        .write(reinterpret_cast<const char*>(GetParam().m_entryPoint.data()), static_cast<std::streamsize>(GetParam().m_entryPoint.size()));
    std::ofstream(tables / "DMI", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    Win32::SetFirmwareRoot(m_root.Path());

    const std::string raw = Raw(table);
    Bytes expected = GetParam().m_header;
    // GetRawSmbiosTable gives the four header bytes taken from the entry point, then the table
    // length and the DMI bytes, which equal Raw's output from byte 4 on.
    expected.insert(expected.end(), raw.begin() + 4, raw.end());
    EXPECT_EQ(Win32::GetRawSmbiosTable(), expected);
    std::ostringstream out;
    EXPECT_EQ(Win32::SmBiosInfoItem(out), 0);
    EXPECT_EQ(out.str(), "SMBIOS info: manufacturer 'Maker A'; product 'Board 7  '; ver 1.0; serial S123\n");
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, SmbiosFirmwareTest,
    ::testing::Values(FirmwareCase{"Version3", EntryPoint("_SM3_", 24, {{6, 24}, {7, 3}, {8, 4}, {9, 1}}), {0, 3, 4, 1}},
                      FirmwareCase{"Version2", EntryPoint("_SM_", 31, {{5, 31}, {6, 2}, {7, 8}}), {0, 2, 8, 0}},
                      FirmwareCase{"UnknownAnchor", EntryPoint("_XX_", 31, {{6, 2}, {7, 8}}), {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.m_name); });

TEST(SmbiosFirmwareRootTest, WithoutTheKernelsTablesTheSizeQueryFailsWithNoFile)
{
    SysTest::TempDir root;
    Win32::SetFirmwareRoot(root.Path());
    std::ostringstream out;
    EXPECT_EQ(Win32::SmBiosInfoItem(out), 0);
    Win32::SetFirmwareRoot({});
    // An empty root has no DMI file, so the item prints the size query failure with error 2.
    EXPECT_NE(out.str().find("get size failed, error #2"), std::string::npos) << out.str();
}

TEST(SmbiosLiveTest, TheMachineTableOrTheAccessError)
{
    std::ostringstream out;
    EXPECT_EQ(Win32::SmBiosInfoItem(out), 0);
    // On a live machine the line may hold the table or an access error, so only its start is
    // checked, and the line is printed for inspection.
    EXPECT_EQ(out.str().rfind("SMBIOS info: ", 0), 0u);
    std::cout << out.str();
}

}  // namespace
