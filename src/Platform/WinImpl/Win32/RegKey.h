#pragma once

#include <string>

namespace Win32 {

namespace detail {
struct RegKeyData;
}

// A registry key handle: one of the predefined roots below or a key opened by RegKey.
using HKEY = const detail::RegKeyData*;

HKEY HKeyClassesRoot();
HKEY HKeyCurrentUser();
HKEY HKeyLocalMachine();
HKEY HKeyUsers();
HKEY HKeyCurrentConfig();

// An open key of the read-only registry (see internal/RegistryHive.h for where it comes from).
// Not copyable; closes its key when destroyed.
class RegKey {
public:
    enum View { kDefaultView = 0, k32BitView = 1, k64BitView = 2 };

    RegKey() = default;
    virtual ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Closes the key held before, then opens path under parent. The registry has one view only,
    // so view selects nothing; a writable opening is granted but nothing can be written.
    virtual bool Open(HKEY parent, const std::wstring& path, bool readOnly, int view);
    void Close();
    bool Valid() const { return m_key != nullptr; }
    HKEY Handle() const { return m_key; }

    // The value as text: REG_EXPAND_SZ expanded when the expansion, with its terminating zero,
    // takes 1 to 1022 characters (else the raw text); REG_DWORD and REG_QWORD in decimal; any other
    // type as text (a multi-string's first string). Empty when the value is missing or longer than
    // 2048 bytes. A closed key is a failed assertion.
    std::wstring String(const std::wstring& name) const;

private:
    HKEY m_key = nullptr;
};

// %NAME% references replaced by the environment's values; unknown names stay as written.
std::wstring ExpandEnvironmentText(const std::wstring& text);

}  // namespace Win32
