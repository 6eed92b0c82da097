#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <thread>

#include "ESS/Exception.h"
#include "Platform/WinImpl/Win32/LastError.h"

namespace {

std::wstring MessageOfThrowLastError(std::uint32_t code, const std::wstring& what)
{
    Win32::SetLastError(code);
    try {
        Win32::ThrowLastError(what);
    } catch (const ESS::Exception& e) {
        return e.Message();
    }
    return L"<not thrown>";
}

TEST(LastErrorTest, MessageNamesOperationAndSystemText)
{
    const std::wstring text = Win32::GetErrorText(Win32::kErrorAccessDenied);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    EXPECT_EQ(MessageOfThrowLastError(Win32::kErrorAccessDenied, L"OpenProcessToken"),
              L"Win LastError for 'OpenProcessToken': " + text);
}

TEST(LastErrorTest, EmptyWhatHasNoForPart)
{
    EXPECT_EQ(MessageOfThrowLastError(Win32::kErrorFileNotFound, L""),
              L"Win LastError: " + Win32::GetErrorText(Win32::kErrorFileNotFound));
}

TEST(LastErrorTest, UnknownCodeHasEmptyText)
{
    EXPECT_EQ(Win32::GetErrorText(0x1234567), L"");
    EXPECT_EQ(MessageOfThrowLastError(0x1234567, L"x"), L"Win LastError for 'x': ");
}

struct ErrnoCase {
    int err;
    std::uint32_t code;
};

void PrintTo(const ErrnoCase& c, std::ostream* os)
{
    *os << c.err;
}

class ErrnoMappingTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMappingTest, MapsToWindowsNumbering)
{
    Win32::SetLastErrorFromErrno(GetParam().err);
    EXPECT_EQ(Win32::GetLastError(), GetParam().code);
    EXPECT_FALSE(Win32::GetLastErrorText().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrnoMappingTest,
    ::testing::Values(ErrnoCase{ENOENT, 2}, ErrnoCase{ENOTDIR, 3}, ErrnoCase{EACCES, 5}, ErrnoCase{EPERM, 5},
                      ErrnoCase{EBADF, 6}, ErrnoCase{ENOMEM, 8}, ErrnoCase{EINVAL, 87}, ErrnoCase{ESRCH, 87},
                      ErrnoCase{ENOSPC, 112}, ErrnoCase{EEXIST, 183}, ErrnoCase{ENOEXEC, 193},
                      ErrnoCase{ETIMEDOUT, 1460}, ErrnoCase{EPIPE, Win32::kErrnoBase | EPIPE}),
    [](const auto& info) { return "Errno" + std::to_string(info.param.err); });

TEST(LastErrorTest, LastErrorIsPerThread)
{
    Win32::SetLastError(5);
    std::uint32_t other = 1;
    std::thread([&other] { other = Win32::GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(Win32::GetLastError(), 5u);
}

}  // namespace
