#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/WinImpl/Win32/SystemInfo.h"
#include "Utils/TextEncodings.h"

namespace {

TEST(SystemInfoTest, ExePathIsThisProgram)
{
    const std::filesystem::path exe = Platform::GetExePath();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "PlatformWinImplTests");
    EXPECT_TRUE(std::filesystem::exists(exe));
}

TEST(SystemInfoTest, CommandLineExePathIsFirstArgument)
{
    const std::filesystem::path first = Platform::GetCommandLineExePath();
    EXPECT_EQ(first.filename(), "PlatformWinImplTests");
}

TEST(SystemInfoTest, ComputerAndUserNames)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(Platform::GetComputerName(), Utils::LocaleStringToUnicode(host));

    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    // The domain form has no source here, so both ask for the plain name.
    EXPECT_EQ(Platform::GetUserName(true), Utils::LocaleStringToUnicode(pw->pw_name));
    EXPECT_EQ(Platform::GetUserName(false), Utils::LocaleStringToUnicode(pw->pw_name));
}

}  // namespace
