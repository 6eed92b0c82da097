#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

// The fix hooks SetErrorMode for the rest of the process, so it runs in a child of its own: the
// other tests of this program see the mode they set.
void FixThenSetModes()
{
    CrashReporter::detail::FixErrorMode();
    int failures = (Win32::EmuGetErrorMode() & 0x2) == 0x2 ? 0 : 1;
    Win32::EmuSetErrorMode(0);
    failures += Win32::EmuGetErrorMode() == 0x0002u ? 0 : 2;
    Win32::EmuSetErrorMode(0x8001);
    failures += CrashReporter::ErrorModeToString() ==
                        "FAILCRITICALERRORS + SEM_NOGPFAULTERRORBOX + SEM_NOOPENFILEERRORBOX (0x00008003)"
                    ? 0
                    : 4;
    std::fprintf(stderr, "failures %d\n", failures);
    std::_Exit(failures);
}

// After the fix every later SetErrorMode, whoever calls it, keeps SEM_NOGPFAULTERRORBOX.
TEST(ErrorModeTest, FixedModeKeepsNoGpFaultErrorBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FixThenSetModes(), ::testing::ExitedWithCode(0), "failures 0");
    EXPECT_EQ(Win32::EmuGetErrorMode(), 0u);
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
