#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "ESS/Exception.h"
#include "Platform/WinImpl/Win32/ApiStrInOut.h"
#include "Platform/WinImpl/Win32/HWinObj.h"
#include "Platform/WinImpl/Win32/Handle.h"
#include "Platform/WinImpl/Win32/LastError.h"
#include "Platform/WinImpl/Win32/RaiiMalloc.h"
#include "Platform/WinImpl/Win32/WriteFile.h"
#include "Utils/DebugLogFile.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

int OpenDevNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(HWinObjTest, ValidCloseAndConversion)
{
    Win32::WinHandle h(Win32::FdToHandle(OpenDevNull()));
    EXPECT_TRUE(h.Valid());
    EXPECT_NE(static_cast<Win32::HANDLE>(h), nullptr);
    EXPECT_TRUE(h.Close());
    EXPECT_FALSE(h.Valid());
    EXPECT_FALSE(h.Close());
}

TEST(HWinObjTest, FailedOpenValueIsNotValid)
{
    Win32::WinHandle h(Win32::InvalidHandle());
    EXPECT_FALSE(h.Valid());
    EXPECT_FALSE(h.Close());
}

TEST(HWinObjDeathTest, ConversionOfEmptyObjectIsAnAssertion)
{
    EXPECT_ASSERTION(
        {
            Win32::WinHandle h;
            static_cast<void>(static_cast<Win32::HANDLE>(h));
        },
        "Valid() && \"Invalid HWINOBJ\"");
}

TEST(WriteFileTest, CreatesAndTruncates)
{
    SysTest::TempDir dir;
    const auto path = dir.Write("dump.dmp", "old content");
    {
        Win32::WriteFile file(path.wstring());
        ASSERT_TRUE(file.Valid());
        ASSERT_EQ(::write(Win32::HandleToFd(file), "new", 3), 3);
        // Not inherited by child processes.
        EXPECT_TRUE(::fcntl(Win32::HandleToFd(file), F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
}

TEST(WriteFileTest, UnopenableFileIsNotValid)
{
    Win32::WriteFile file(L"/nonexistent-dir/x.dmp");
    EXPECT_FALSE(file.Valid());
    EXPECT_EQ(Win32::GetLastError(), Win32::kErrorFileNotFound);
}

TEST(CloseHandleCheckedTest, FailureBecomesOneDebugLogLine)
{
    static std::mutex mutex;
    static std::vector<std::wstring> lines;
    Utils::DebugLogFile::SetRedirect([](const std::wstring& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    const int fd = OpenDevNull();
    ASSERT_EQ(::close(fd), 0);
    Win32::CloseHandleChecked(Win32::FdToHandle(fd), L"Event");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    const std::wstring expected = L"CloseHandle() in 'Event' failed for h 0x" + std::to_wstring(fd) + L": " +
                                  Win32::GetErrorText(Win32::kErrorInvalidHandle);
    if (fd < 10) {
        EXPECT_EQ(lines[0], expected);
    }
    EXPECT_NE(lines[0].find(L"CloseHandle() in 'Event' failed for h 0x"), std::wstring::npos);
}

TEST(ApiStrInOutTest, LengthUpToBufferIsAccepted)
{
    Win32::ApiStrInOut exact(4);
    std::wcsncpy(exact.Buffer(), L"abcd", 4);
    *exact.Length() = 4;
    EXPECT_EQ(exact.GetResult(), L"abcd");

    Win32::ApiStrInOut shorter(8);
    std::wcsncpy(shorter.Buffer(), L"ab", 2);
    *shorter.Length() = 2;
    EXPECT_EQ(shorter.GetResult(), L"ab");
}

TEST(ApiStrInOutTest, LengthBeyondBufferThrows)
{
    Win32::ApiStrInOut s(4);
    *s.Length() = 5;
    try {
        s.GetResult();
        FAIL() << "no exception";
    } catch (const ESS::Exception& e) {
        EXPECT_EQ(e.Message(), L"ApiStrInOut bad output string size");
    }
}

TEST(RaiiMallocTest, OwnsBlock)
{
    Win32::RaiiMalloc block(64);
    ASSERT_NE(block.Get(), nullptr);
    EXPECT_EQ(block.Size(), 64u);
    std::memset(block.Get(), 0xAB, block.Size());
}

TEST(RaiiMallocDeathTest, FailedAllocationThrows)
{
    // The sanitizer's allocator must return null for the child instead of reporting.
    SysTest::ScopedEnv asan("ASAN_OPTIONS", "allocator_may_return_null=1");
    SysTest::ScopedEnv tsan("TSAN_OPTIONS", "allocator_may_return_null=1");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::size_t huge = std::size_t(1) << 62;
            try {
                Win32::RaiiMalloc block(huge);
            } catch (const ESS::Exception& e) {
                std::_Exit(e.Message() == L"Failed malloc() for 4611686018427387904 bytes" ? 3 : 4);
            }
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
