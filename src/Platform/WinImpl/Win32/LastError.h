#pragma once

#include <cstdint>
#include <string>

namespace Win32 {

// Error codes in the Windows numbering, kept per thread like the system's last-error value.
// The platform layer sets it from errno after a failed call (ENOENT -> 2, EACCES -> 5, ...).
constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorBadExeFormat = 193;
constexpr std::uint32_t kErrorDllInitFailed = 1114;
constexpr std::uint32_t kErrorTimeout = 1460;
// errno values without a Windows counterpart keep their number under this application bit.
constexpr std::uint32_t kErrnoBase = 0x20000000;

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);
// Maps errno to the Windows numbering and stores it as the calling thread's last error.
void SetLastErrorFromErrno(int err);
std::uint32_t ErrnoToError(int err);

// The layer's text for a code, ending in "\r\n" like the system's texts; empty for a code the
// layer does not know.
std::wstring GetErrorText(std::uint32_t code);
// The text of the calling thread's last error, read first.
std::wstring GetLastErrorText();

// Raises ESS::Exception "Win LastError[ for '<what>']: <text of the last error>". Call it on the
// thread whose call failed, before anything else can change the last error.
[[noreturn]] void ThrowLastError(const std::wstring& what);

}  // namespace Win32
