#include "Utils/FileSystem.h"

#include "ESS/Assert.h"
#include "Utils/TextEncodings.h"

#include <system_error>

namespace Utils {

namespace fs = std::filesystem;

namespace {

// The path's bytes are in the locale code page; path::wstring() could throw on bytes it cannot
// decode, this cannot.
std::wstring PathText(const fs::path& path)
{
    return LocaleStringToUnicode(path.string());
}

}  // namespace

bool EnsureDirectory(const fs::path& path)
{
    if (path.empty()) {
        return false;
    }
    return PathExists(path) || CreateDirectories(path);
}

bool CreateDirectories(const fs::path& path)
{
    if (path.empty()) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    return !ec;
}

bool PathExists(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) {
        return false;
    }
    return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
}

bool FileExists(const fs::path& path)
{
    return !path.empty() && PathExists(path);
}

bool CheckRegularFile(const fs::path& path, std::wstring* pError)
{
    if (path.empty()) {
        return false;
    }
    if (!PathExists(path)) {
        if (pError != nullptr) {
            *pError = PathText(path) + L" does not exist.";
        }
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // The entry vanished between the two reads: the check passes.
    if (ec || status.type() == fs::file_type::regular) {
        return true;
    }
    if (pError != nullptr) {
        *pError = PathText(path) + L" is not a regular file.";
    }
    return false;
}

std::optional<std::uint64_t> GetAvailableSpace(const fs::path& path)
{
    std::error_code ec;
    const fs::space_info info = fs::space(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.available);
}

bool IsLowDiskSpace(const fs::path& path, std::uint32_t kilobytes)
{
    const std::optional<std::uint64_t> available = GetAvailableSpace(path);
    if (!available) {
        return false;
    }
    // 64-bit product: a 32-bit one would wrap for thresholds of 4 GiB and more.
    return *available < static_cast<std::uint64_t>(kilobytes) * 1024u;
}

bool RemoveFile(const fs::path& filePath, std::wstring* pError)
{
    ESS_ASSERT(!filePath.empty());
    std::error_code ec;
    fs::remove(filePath, ec);
    if (!ec) {
        return true;
    }
    if (pError != nullptr) {
        *pError = L"Can't delete file: " + PathText(filePath) + L" // " + LocaleStringToUnicode(ec.message());
    }
    return false;
}

bool IsRegularFile(const std::wstring& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

std::wstring PathAppend(const std::wstring& path, const std::string& name)
{
    return (fs::path(path) / fs::path(LocaleStringToUnicode(name))).wstring();
}

}  // namespace Utils
