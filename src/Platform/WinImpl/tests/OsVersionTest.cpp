/*
 * Checks how the operating-system version record is put together: Windows names from a set of
 * version facts, the live Linux reader, a test override, registry reads and CPU architecture
 * mapping. For each WindowsCase, the parameterized test builds a WinVersionFacts, passes it to
 * ComposeWindowsVersion, and compares the name, short name, major, build and bitness. The facts'
 * m_registryVersion callback answers the workstation registry query. The registry and architecture
 * tests write a hive file in a temporary directory and point VX_REGISTRY_FILE at it through
 * ScopedEnv, so each reader call sees only that file while the variable is set.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <sys/utsname.h>

#include <optional>
#include <string>

#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/internal/WindowsVersionNames.h"
#include "Utils/LexicalCast.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Platform::OsVersionReader;
using Platform::detail::WinVersionFacts;

// One parameter row: the reported version facts, the expected names, and the expected major and
// build; registryMajor decides whether the registry callback answers at all.
struct WindowsCase {
    const char* label;
    std::uint32_t major;
    std::uint32_t minor;
    std::uint8_t productType;
    bool serverR2;
    bool atLeast63;
    bool is64;
    std::optional<std::uint32_t> registryMajor;  // nullopt: the workstation query fails
    const wchar_t* name;
    const wchar_t* shortName;
    std::uint32_t expectedMajor;
    std::uint32_t expectedBuild;
};

void PrintTo(const WindowsCase& c, std::ostream* os)
{
    *os << c.label;
}

class WindowsNamesTest : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsNamesTest, NamesFollowVersionProductAndWow64)
{
    const WindowsCase& c = GetParam();
    WinVersionFacts facts;
    facts.m_major = c.major;
    facts.m_minor = c.minor;
    // Every case reports build 9200, so an expected build of 19045 can only come from the registry
    // callback below.
    facts.m_build = 9200;
    facts.m_productType = c.productType;
    facts.m_serverR2 = c.serverR2;
    facts.m_atLeast63 = c.atLeast63;
    facts.m_is64 = c.is64;
    // The callback returns a record only when the row has registryMajor; its build of 19045 then
    // shows whether ComposeWindowsVersion took the registry's numbers.
    facts.m_registryVersion = [&c]() -> std::optional<OsVersionReader::Ver> {
        if (!c.registryMajor)
            return std::nullopt;
        OsVersionReader::Ver ver;
        ver.m_major = *c.registryMajor;
        ver.m_build = 19045;
        ver.m_ubr = L"3803";
        ver.m_releaseId = L"2009";
        return ver;
    };

    const OsVersionReader r = Platform::detail::ComposeWindowsVersion(facts);
    EXPECT_EQ(r.m_osType, Platform::kOsWindows);
    EXPECT_EQ(r.m_osName, c.name);
    EXPECT_EQ(r.m_shortName, c.shortName);
    EXPECT_EQ(r.m_major, c.expectedMajor);
    EXPECT_EQ(r.m_build, c.expectedBuild);
    EXPECT_EQ(r.m_is64, c.is64);
}

// Only Win10x64 takes the registry record: 6.2 workstation facts with atLeast63 and a registry
// major of 10 give Windows 10, major 10 and build 19045. Srv2012 gets the same registry answer but
// has product type 3, so it keeps 6 and 9200. Reported10 reports 10.0 directly and gets Unknown
// version with build 9200. When the query fails, atLeast63 alone turns Windows 8 into Windows 8.1,
// though the short name stays W8.
INSTANTIATE_TEST_SUITE_P(
    Versions, WindowsNamesTest,
    ::testing::Values(
        WindowsCase{"Win10x64", 6, 2, 1, false, true, true, 10, L"Windows 10 (64 bits)", L"W10-64", 10, 19045},
        WindowsCase{"Win7", 6, 1, 1, false, false, false, std::nullopt, L"Windows 7", L"W7", 6, 9200},
        WindowsCase{"Srv2008R2x64", 6, 1, 3, false, false, true, std::nullopt, L"Windows Server 2008 R2 (64 bits)",
                    L"S8R264", 6, 9200},
        WindowsCase{"Win8QueryFails", 6, 2, 1, false, false, false, std::nullopt, L"Windows 8", L"W8", 6, 9200},
        WindowsCase{"Win81QueryFails", 6, 2, 1, false, true, false, std::nullopt, L"Windows 8.1", L"W8", 6, 9200},
        WindowsCase{"Srv2012", 6, 2, 3, false, false, false, 10, L"Windows Server 2012", L"S12", 6, 9200},
        WindowsCase{"Vista", 6, 0, 1, false, false, false, std::nullopt, L"Windows Vista", L"Vst", 6, 9200},
        WindowsCase{"Srv2008", 6, 0, 2, false, false, false, std::nullopt, L"Windows Server 2008", L"S8", 6, 9200},
        WindowsCase{"Srv2003R2", 5, 2, 3, true, false, false, std::nullopt, L"Windows Server 2003 R2", L"S3R2", 5,
                    9200},
        WindowsCase{"Srv2003", 5, 2, 3, false, false, false, std::nullopt, L"Unknown version", L"Unk", 5, 9200},
        WindowsCase{"XP", 5, 1, 1, false, false, false, std::nullopt, L"Windows XP", L"XP", 5, 9200},
        WindowsCase{"Reported63", 6, 3, 1, false, true, false, std::nullopt, L"Unknown version", L"Unk", 6, 9200},
        WindowsCase{"Reported10", 10, 0, 1, false, true, true, 10, L"Unknown version (64 bits)", L"Unk-64", 10,
                    9200}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OsVersionTest, LinuxReaderNamesKernelAndDistribution)
{
    // GetOsVersion reads the running host, which here is Linux; the expected major is the leading
    // number of the uname release, because std::stoul stops at the first non-digit, so a release
    // of 6.8.0 gives 6.
    const OsVersionReader r = Platform::GetOsVersion();
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    EXPECT_EQ(r.m_osType, Platform::kOsLinux);
    EXPECT_EQ(r.m_major, static_cast<std::uint32_t>(std::stoul(name.release)));
    EXPECT_EQ(r.m_shortName, L"Lnx");
    EXPECT_FALSE(r.m_osName.empty());
    // m_is64 stays false whatever the host, while the architecture is carried in m_cpuArch and
    // follows the uname machine name.
    EXPECT_FALSE(r.m_is64);
    EXPECT_EQ(r.m_cpuArch, Platform::CpuArchFromMachine(name.machine));
}

TEST(OsVersionTest, TestRecordReplacesAndRestores)
{
    // A record built with EmptyTag has only the fields set here; its m_osType, never assigned,
    // still reads as kOsWindows through GetOsVersion.
    OsVersionReader fake{OsVersionReader::EmptyTag{}};
    fake.m_major = 5;
    fake.m_osName = L"Windows XP";
    Platform::detail::SetOsVersionForTest(fake);
    EXPECT_EQ(Platform::GetOsVersion().m_osName, L"Windows XP");
    EXPECT_EQ(Platform::GetOsVersion().m_osType, Platform::kOsWindows);
    // Passing nullopt drops the override, so GetOsVersion reads the host again; without this step,
    // later tests in the process would see the fake.
    Platform::detail::SetOsVersionForTest(std::nullopt);
    EXPECT_EQ(Platform::GetOsVersion().m_osType, Platform::kOsLinux);
}

TEST(OsVersionTest, RegistryVersionReadsBuildUbrAndRelease)
{
    SysTest::TempDir dir;
    // The key is spelled HKEY_LOCAL_MACHINE here and HKLM in later tests, and both are found; the
    // build text carries a leading plus and still reads as 19045, and the untyped ReleaseId line
    // reads as text.
    const auto hive = dir.Write("hive.reg",
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                "CurrentBuildNumber=REG_SZ:+19045\n"
                                "UBR=REG_DWORD:7883\n"
                                "ReleaseId=2009\n");
    // ScopedEnv keeps VX_REGISTRY_FILE set only for this scope, so the reader has to be called
    // before the scope ends.
    SysTest::ScopedEnv env("VX_REGISTRY_FILE", hive.string());
    const auto ver = OsVersionReader::ReadRegistryVersion();
    ASSERT_TRUE(ver);
    EXPECT_EQ(ver->m_build, 19045u);
    EXPECT_EQ(ver->m_ubr, L"7883");
    EXPECT_EQ(ver->m_releaseId, L"2009");
}

TEST(OsVersionTest, RegistryVersionWithoutKeyKeepsNumbersOnly)
{
    SysTest::ScopedEnv env("VX_REGISTRY_FILE", "/nonexistent/hive.reg");
    const auto ver = OsVersionReader::ReadRegistryVersion();
    // A hive path that does not exist still gives a record, with build 0 and empty texts, rather
    // than no record.
    ASSERT_TRUE(ver);
    EXPECT_EQ(ver->m_build, 0u);
    EXPECT_TRUE(ver->m_ubr.empty());
    EXPECT_TRUE(ver->m_releaseId.empty());
}

TEST(OsVersionTest, NonNumericBuildNumberRaisesBadLexicalCast)
{
    SysTest::TempDir dir;
    const auto hive = dir.Write("hive.reg",
                                "[HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                "CurrentBuildNumber=abc\n");
    SysTest::ScopedEnv env("VX_REGISTRY_FILE", hive.string());
    // A build text that is not a number makes ReadRegistryVersion throw BadLexicalCast instead of
    // returning a record.
    EXPECT_THROW(OsVersionReader::ReadRegistryVersion(), BadLexicalCast);
}

struct ArchCase {
    const char* text;
    Platform::CpuArch arch;
};

void PrintTo(const ArchCase& c, std::ostream* os)
{
    *os << c.text;
}

class CpuArchTest : public ::testing::TestWithParam<ArchCase> {};

TEST_P(CpuArchTest, RegistryTextSelectsArchitecture)
{
    SysTest::TempDir dir;
    // Each row writes PROCESSOR_ARCHITECTURE under the Session Manager environment key; texts with
    // no known mapping, the empty one included, give kCpuUnknown.
    const auto hive = dir.Write(
        "hive.reg", std::string("[HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment]\n") +
                        "PROCESSOR_ARCHITECTURE=" + GetParam().text + "\n");
    SysTest::ScopedEnv env("VX_REGISTRY_FILE", hive.string());
    EXPECT_EQ(Platform::ReadCpuArch(), GetParam().arch);
}

// Test names use the row index, because the empty text in the last row would give an empty name,
// which googletest does not accept.
INSTANTIATE_TEST_SUITE_P(Texts, CpuArchTest,
                         ::testing::Values(ArchCase{"AMD64", Platform::kCpuAmd64}, ArchCase{"x86", Platform::kCpuX86},
                                           ArchCase{"ARM64", Platform::kCpuArm64}, ArchCase{"ARM", Platform::kCpuArm},
                                           ArchCase{"IA64", Platform::kCpuIa64}, ArchCase{"SPARC", Platform::kCpuUnknown},
                                           ArchCase{"", Platform::kCpuUnknown}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(CpuArchTest, MissingKeyGivesUnknown)
{
    // An empty VX_REGISTRY_FILE leaves no hive to read, and ReadCpuArch answers that with
    // kCpuUnknown.
    SysTest::ScopedEnv env("VX_REGISTRY_FILE", "");
    EXPECT_EQ(Platform::ReadCpuArch(), Platform::kCpuUnknown);
}

// CpuArchFromMachine maps uname machine names; the Linux reader test above compares the host's
// m_cpuArch against this same mapping.
TEST(CpuArchTest, MachineNames)
{
    EXPECT_EQ(Platform::CpuArchFromMachine("x86_64"), Platform::kCpuAmd64);
    EXPECT_EQ(Platform::CpuArchFromMachine("aarch64"), Platform::kCpuArm64);
    EXPECT_EQ(Platform::CpuArchFromMachine("armv7l"), Platform::kCpuArm);
    EXPECT_EQ(Platform::CpuArchFromMachine("i686"), Platform::kCpuX86);
    EXPECT_EQ(Platform::CpuArchFromMachine("riscv64"), Platform::kCpuUnknown);
}

}  // namespace
