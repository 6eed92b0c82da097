#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Utils {

// File-system questions and operations that answer by result; none of them throws.

// True when the path is not empty and exists (of any type) or could be created.
bool EnsureDirectory(const std::filesystem::path& path);
// Creates every missing directory of the path; false for an empty path or on error.
bool CreateDirectories(const std::filesystem::path& path);
bool PathExists(const std::filesystem::path& path);
// True when the path is not empty and names an existing entry of any type.
bool FileExists(const std::filesystem::path& path);
// False for an empty path (no message), a missing path ("<path> does not exist.") or anything but
// a regular file ("<path> is not a regular file."); the message goes to pError when given.
bool CheckRegularFile(const std::filesystem::path& path, std::wstring* pError = nullptr);
// True when the path names an existing regular file (a link to one included).
bool IsRegularFile(const std::wstring& path);
// The path with name, converted from the locale's code page, appended as a new element.
std::wstring PathAppend(const std::wstring& path, const std::string& name);
// Bytes available to the caller on the volume of the path; nothing when the query fails.
std::optional<std::uint64_t> GetAvailableSpace(const std::filesystem::path& path);
// True when fewer than kilobytes * 1024 bytes are available; false when the query fails.
bool IsLowDiskSpace(const std::filesystem::path& path, std::uint32_t kilobytes);
// True when the file is gone afterwards (also when it was missing); otherwise false and
// "Can't delete file: <path> // <system message>" in pError. The path must not be empty.
bool RemoveFile(const std::filesystem::path& filePath, std::wstring* pError = nullptr);

}  // namespace Utils
