#include "Platform/WinImpl/Win32/LastError.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cerrno>
#include <cstring>

#include "ESS/Throw.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Win32 {

namespace {

thread_local std::uint32_t t_lastError = kErrorSuccess;

struct KnownError {
    std::uint32_t code;
    const wchar_t* text;
};

constexpr KnownError kKnownErrors[] = {
    {kErrorSuccess, L"The operation succeeded."},
    {kErrorFileNotFound, L"The file was not found."},
    {kErrorPathNotFound, L"The path was not found."},
    {kErrorAccessDenied, L"Access denied."},
    {kErrorInvalidHandle, L"Invalid handle."},
    {kErrorNotEnoughMemory, L"Not enough memory to complete the operation."},
    {kErrorInvalidParameter, L"Invalid parameter."},
    {kErrorDiskFull, L"Not enough space on the disk."},
    {kErrorAlreadyExists, L"The file already exists."},
    {kErrorBadExeFormat, L"The file is not a valid executable."},
    {kErrorDllInitFailed, L"The library could not be initialised."},
    {kErrorTimeout, L"The operation timed out."},
};

}  // namespace

std::uint32_t GetLastError()
{
    return t_lastError;
}

void SetLastError(std::uint32_t code)
{
    t_lastError = code;
}

std::uint32_t ErrnoToError(int err)
{
    switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL:
    case ESRCH: return kErrorInvalidParameter;
    case ENOSPC: return kErrorDiskFull;
    case EEXIST: return kErrorAlreadyExists;
    case ENOEXEC: return kErrorBadExeFormat;
    case ETIMEDOUT: return kErrorTimeout;
    default: return kErrnoBase | static_cast<std::uint32_t>(err);
    }
}

void SetLastErrorFromErrno(int err)
{
    t_lastError = ErrnoToError(err);
}

std::wstring GetErrorText(std::uint32_t code)
{
    for (const KnownError& known : kKnownErrors) {
        if (known.code == code)
            return std::wstring(known.text) + L"\r\n";
    }
    if ((code & kErrnoBase) != 0 && (code & ~kErrnoBase) < 4096) {
        const int err = static_cast<int>(code & ~kErrnoBase);
        char buffer[256] = {};
        const char* text = strerror_r(err, buffer, sizeof(buffer));
        // strerror_r names unknown numbers too ("Unknown error N"): those stay without text.
        if (text != nullptr && !Utils::StartsWith(text, "Unknown error"))
            return Utils::LocaleStringToUnicode(text) + L"\r\n";
    }
    return {};
}

std::wstring GetLastErrorText()
{
    return GetErrorText(GetLastError());
}

void ThrowLastError(const std::wstring& what)
{
    const std::uint32_t code = GetLastError();
    std::wstring message = L"Win LastError";
    if (!what.empty())
        message += fmt::format(L" for '{}'", what);
    message += L": " + GetErrorText(code);
    ESS::DoThrow(ESS::Exception(message, ESS_HERE));
}

}  // namespace Win32
