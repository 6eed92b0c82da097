/*
 * Checks the client-information record. CpuArchText names the architecture codes 1 to 5 and writes
 * any other code as Unknown(n). ToJson writes the members in a fixed order with four-space
 * indentation and escaped strings, and Collect fills the record from the running machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "VdiVoxmere/ClientInfoRecord.h"

namespace {

using VdiVoxmere::ClientInfoRecord;

struct ArchCase {
    int code;
    const wchar_t* text;
};

class CpuArchTextTest : public ::testing::TestWithParam<ArchCase> {};

TEST_P(CpuArchTextTest, NamesTheCode)
{
    EXPECT_EQ(VdiVoxmere::CpuArchText(GetParam().code), GetParam().text);
}

// Zero and negative codes are not errors: 9, 0 and -3 all take the Unknown form with the number
// kept.
INSTANTIATE_TEST_SUITE_P(Codes, CpuArchTextTest,
                         ::testing::Values(ArchCase{1, L"AMD64"}, ArchCase{2, L"ARM"}, ArchCase{3, L"ARM64"},
                                           ArchCase{4, L"IA64"}, ArchCase{5, L"i386"}, ArchCase{9, L"Unknown(9)"},
                                           ArchCase{0, L"Unknown(0)"}, ArchCase{-3, L"Unknown(-3)"}));

TEST(ClientInfoRecord, JsonHasTheMembersInOrderAndTheLayout)
{
    // m_version is never set here, yet the JSON starts with version 8, so a new record carries
    // that value by default.
    ClientInfoRecord r;
    r.m_appVer = L"1.2.3";
    r.m_osType = 2;
    r.m_os = L"Name: debian\nNameFull: Debian \"12\"\nVersion: 6.1.0";
    r.m_cpuArch = L"AMD64";
    r.m_processor = L"CPU\\1";
    r.m_memory = L"16 GB\t";
    r.m_build = L"b\x1f";
    EXPECT_EQ(r.ToJson(), L"{\n"
                          L"    \"version\" : 8,\n"
                          L"    \"appVer\" : \"1.2.3\",\n"
                          L"    \"osType\" : 2,\n"
                          L"    \"os\" : \"Name: debian\\nNameFull: Debian \\\"12\\\"\\nVersion: 6.1.0\",\n"
                          L"    \"cpuArch\" : \"AMD64\",\n"
                          L"    \"processor\" : \"CPU\\\\1\",\n"
                          L"    \"memory\" : \"16 GB\\t\",\n"
                          L"    \"build\" : \"b\\u001F\"\n"
                          L"}");
}

TEST(ClientInfoRecord, CollectedOnThisMachine)
{
    const ClientInfoRecord r = ClientInfoRecord::Collect();
    EXPECT_EQ(r.m_version, 8);
    EXPECT_EQ(r.m_osType, 2);
    EXPECT_EQ(r.m_os.rfind(L"Name: ", 0), 0u);
    EXPECT_FALSE(r.m_processor.empty());
    EXPECT_FALSE(r.m_memory.empty());
    // A second Collect gives the same os text, so the OS description stays the same between calls.
    EXPECT_EQ(ClientInfoRecord::Collect().m_os, r.m_os);
}

}  // namespace
