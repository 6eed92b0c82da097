#include <gtest/gtest.h>

#include "CrashReporter/CrHook.h"
#include "CrashReporter/CrPlatform.h"
#include "Platform/WinImpl/Win32/ErrorMode.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

struct ModeCase {
    std::uint32_t m_mode;
    const char* m_text;
};

class ErrorModeTextTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ErrorModeTextTest, NamesTheFlags)
{
    const std::uint32_t before = Win32::EmuSetErrorMode(GetParam().m_mode);
    EXPECT_EQ(CrashReporter::ErrorModeToString(), GetParam().m_text);
    Win32::EmuSetErrorMode(before);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ErrorModeTextTest,
    ::testing::Values(ModeCase{0, "0x00000000"}, ModeCase{2, "SEM_NOGPFAULTERRORBOX (0x00000002)"},
                      ModeCase{0x8003, "FAILCRITICALERRORS + SEM_NOGPFAULTERRORBOX + SEM_NOOPENFILEERRORBOX (0x00008003)"},
                      ModeCase{0x7, "FAILCRITICALERRORS + SEM_NOALIGNMENTFAULTEXCEPT + SEM_NOGPFAULTERRORBOX (0x00000007)"},
                      ModeCase{0x10, "0x00000010"}));

// After the fix every later SetErrorMode, whoever calls it, keeps SEM_NOGPFAULTERRORBOX.
TEST(ErrorModeTest, FixedModeKeepsNoGpFaultErrorBox)
{
    CrashReporter::detail::FixErrorMode();
    EXPECT_EQ(Win32::EmuGetErrorMode() & 0x2, 0x2u);
    Win32::EmuSetErrorMode(0);
    EXPECT_EQ(Win32::EmuGetErrorMode(), 0x0002u);
    Win32::EmuSetErrorMode(0x8001);
    EXPECT_EQ(CrashReporter::ErrorModeToString(),
              "FAILCRITICALERRORS + SEM_NOGPFAULTERRORBOX + SEM_NOOPENFILEERRORBOX (0x00008003)");
}

TEST(ErrorModeTest, WithoutKernel32NotAvailable)
{
    SysTest::ScopedEnv disable("VX_EMU_DISABLE", "Kernel32.dll");
    EXPECT_EQ(CrashReporter::ErrorModeToString(), "N/A");
}

TEST(AttachmentTest, RefusedBeforeInstallation)
{
    EXPECT_FALSE(CrashReporter::IsHookInstalled());
    EXPECT_FALSE(CrashReporter::AddAttachment(L"/tmp/a.log", "log"));
}

}  // namespace
