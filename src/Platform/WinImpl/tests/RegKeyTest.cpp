/*
 * Checks registry key reads against a hive file named by VX_REGISTRY_FILE, and the parser for that
 * file format. The fixture writes one section with the given values, sets the variable and opens
 * the key, so each test reads only its own lines. Values come back as text, numbers included.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "Platform/WinImpl/Win32/RegKey.h"
#include "Platform/WinImpl/internal/RegistryHive.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

class RegKeyTest : public ::testing::Test {
protected:
    // Writes a comment line and the section header ahead of the values, then opens the key in the
    // 64-bit view. The ScopedEnv is kept in m_env so the variable stays set for the rest of the
    // test.
    void UseHive(const std::string& values)
    {
        m_hive = m_dir.Write("hive.reg", "; test hive\n[HKLM\\SOFTWARE\\Vx\\Test]\n" + values);
        m_env = std::make_unique<SysTest::ScopedEnv>("VX_REGISTRY_FILE", m_hive.string());
        ASSERT_TRUE(m_key.Open(Win32::HKeyLocalMachine(), L"SOFTWARE\\Vx\\Test", true, Win32::RegKey::k64BitView));
    }

    SysTest::TempDir m_dir;
    std::filesystem::path m_hive;
    std::unique_ptr<SysTest::ScopedEnv> m_env;
    Win32::RegKey m_key;
};

TEST_F(RegKeyTest, NumbersReadAsDecimalText)
{
    // Value names match regardless of case, and numbers come out in decimal whatever base they
    // were written in: 0x10 reads as 16 and 0x100000000 as 4294967296.
    UseHive("UBR=REG_DWORD:7883\nBig=REG_QWORD:0x100000000\nHex=REG_DWORD:0x10\n");
    EXPECT_EQ(m_key.String(L"UBR"), L"7883");
    EXPECT_EQ(m_key.String(L"ubr"), L"7883");
    EXPECT_EQ(m_key.String(L"Big"), L"4294967296");
    EXPECT_EQ(m_key.String(L"Hex"), L"16");
}

TEST_F(RegKeyTest, TextsMultiStringsAndMissingValues)
{
    // Untyped lines read as plain text, a multi-string gives its first item, and a missing value
    // gives an empty text.
    UseHive("Plain=REG_SZ:hello world\nUntyped=just text\nMulti=REG_MULTI_SZ:first\\0second\n");
    EXPECT_EQ(m_key.String(L"Plain"), L"hello world");
    EXPECT_EQ(m_key.String(L"Untyped"), L"just text");
    EXPECT_EQ(m_key.String(L"Multi"), L"first");
    EXPECT_EQ(m_key.String(L"Missing"), L"");
}

TEST_F(RegKeyTest, ExpandableTextUsesEnvironment)
{
    SysTest::ScopedEnv root("VX_TEST_ROOT", "/opt/root");
    UseHive("Path=REG_EXPAND_SZ:%VX_TEST_ROOT%\\bin;%VX_NO_SUCH_VAR%\n");
    // A set variable is replaced, one that is not set stays as written with its percent signs, and
    // backslashes are kept.
    EXPECT_EQ(m_key.String(L"Path"), L"/opt/root\\bin;%VX_NO_SUCH_VAR%");
}

struct ExpandCase {
    std::size_t expandedLength;
    bool expanded;
};

void PrintTo(const ExpandCase& c, std::ostream* os)
{
    *os << c.expandedLength;
}

class RegKeyExpandLimitTest : public RegKeyTest, public ::testing::WithParamInterface<ExpandCase> {};

// The expansion counts its terminating zero: up to 1022 characters in all it is taken.
TEST_P(RegKeyExpandLimitTest, LongExpansionFallsBackToRawText)
{
    const std::size_t length = GetParam().expandedLength;
    SysTest::ScopedEnv var("VX_TEST_LONG", std::string(length - 1, 'x'));
    UseHive("Long=REG_EXPAND_SZ:%VX_TEST_LONG%y\n");
    const std::wstring value = m_key.String(L"Long");
    if (GetParam().expanded)
        EXPECT_EQ(value, std::wstring(length - 1, L'x') + L"y");
    else
        EXPECT_EQ(value, L"%VX_TEST_LONG%y");
}

// Worked through: 1021 gives 1020 x characters plus y, which is 1021 characters or 1022 with the
// terminator, so it is expanded; 1022 gives 1023 with the terminator, so the raw text comes back.
INSTANTIATE_TEST_SUITE_P(Limits, RegKeyExpandLimitTest,
                         ::testing::Values(ExpandCase{1020, true}, ExpandCase{1021, true}, ExpandCase{1022, false},
                                           ExpandCase{1023, false}, ExpandCase{5000, false}),
                         [](const auto& info) { return "Length" + std::to_string(info.param.expandedLength); });

TEST_F(RegKeyTest, ValueLongerThanBufferReadsEmpty)
{
    // 1023 characters still fit the read buffer; at 1024 the read gives an empty text.
    UseHive("Fits=REG_SZ:" + std::string(1023, 'a') + "\nTooLong=REG_SZ:" + std::string(1024, 'a') + "\n");
    EXPECT_EQ(m_key.String(L"Fits").size(), 1023u);
    EXPECT_EQ(m_key.String(L"TooLong"), L"");
}

TEST_F(RegKeyTest, ReopeningClosesPreviousKeyAndMissingKeyFails)
{
    UseHive("A=1\n");
    EXPECT_TRUE(m_key.Valid());
    // Opening the parent of the hive's key, written in lower case, succeeds even though the parent
    // has no section of its own. Value A is not in the parent, and a failed Open leaves the key
    // not valid.
    EXPECT_TRUE(m_key.Open(Win32::HKeyLocalMachine(), L"software\\vx", true, 0));  // parent of a key exists
    EXPECT_EQ(m_key.String(L"A"), L"");
    EXPECT_FALSE(m_key.Open(Win32::HKeyLocalMachine(), L"SOFTWARE\\Vx\\Nope", true, 0));
    EXPECT_FALSE(m_key.Valid());
}

TEST_F(RegKeyTest, SubKeyOfOpenKey)
{
    // This test writes its own section instead of calling UseHive; the child key is opened by name
    // relative to the parent's handle.
    m_hive = m_dir.Write("hive.reg", "[HKLM\\A\\B]\nV=x\n");
    SysTest::ScopedEnv env("VX_REGISTRY_FILE", m_hive.string());
    Win32::RegKey parent;
    ASSERT_TRUE(parent.Open(Win32::HKeyLocalMachine(), L"A", true, 0));
    Win32::RegKey child;
    ASSERT_TRUE(child.Open(parent.Handle(), L"B", true, 0));
    EXPECT_EQ(child.String(L"V"), L"x");
}

TEST(RegKeyDeathTest, ClosedKeyIsAnAssertion)
{
    Win32::RegKey key;
    // Reading from a key that was never opened trips the assertion with this text.
    EXPECT_ASSERTION(key.String(L"x"), "Valid() && \"Invalid key\"");
}

TEST(RegistryHiveTest, MalformedLinesAreSkipped)
{
    // Lines before any section, lines without an equals sign, and DWORD values that are not
    // numbers or do not fit in 32 bits are all dropped, so only Ok survives.
    const auto hive = Win32::detail::ParseHive(L"orphan=1\n[HKCU\\K]\nnoequals\nD=REG_DWORD:notanumber\n"
                                               L"E=REG_DWORD:4294967296\nOk=REG_DWORD:5\n");
    // HKCU is stored under its long root name, and value names are stored upper-cased, so Ok is
    // found as OK.
    const auto key = hive.find(L"HKEY_CURRENT_USER\\K");
    ASSERT_NE(key, hive.end());
    EXPECT_EQ(key->second.size(), 1u);
    EXPECT_EQ(key->second.count(L"OK"), 1u);
}

}  // namespace
