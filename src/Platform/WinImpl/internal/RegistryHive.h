#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Win32::detail {

// The registry of this platform: a read-only hive from the file named by VX_REGISTRY_FILE, read
// afresh at each key opening. Without the file the registry holds no key, so every read takes
// the "value absent" road. File format, one value per line under its key:
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Some Key]     (or HKLM, HKCU, HKCR, HKU, HKCC)
//   Name=REG_DWORD:7883
//   Other=REG_EXPAND_SZ:%HOME%\x
//   Plain=text                                  (REG_SZ when no type is given)
// Lines starting with ";" or "#" are comments. Key paths and value names compare without case.

enum class RegType : std::uint32_t {
    Sz = 1,
    ExpandSz = 2,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

struct RegValue {
    RegType m_type = RegType::Sz;
    std::wstring m_text;          // Sz, ExpandSz; MultiSz: the strings joined by L'\0'
    std::uint64_t m_number = 0;   // Dword, Qword
};

// Values of one key, by upper-cased name.
using RegValues = std::map<std::wstring, RegValue>;

// Upper-cases and unifies a key path ("HKLM\\a\\b" and "hkey_local_machine\\A\\B\\" are equal).
std::wstring NormalizeKeyPath(const std::wstring& path);
std::wstring NormalizeValueName(const std::wstring& name);

// The key at a normalised path, when the hive holds it (as a section or as the parent of one).
std::optional<RegValues> OpenHiveKey(const std::wstring& normalizedPath);

// Parses hive text (exposed for tests); malformed lines are skipped.
std::map<std::wstring, RegValues> ParseHive(const std::wstring& text);

}  // namespace Win32::detail
