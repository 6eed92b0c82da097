#pragma once

#include <string>

namespace Platform {

// The per-user folder for application data: Qt's writable generic data location
// ($XDG_DATA_HOME, else ~/.local/share), or Qt's temporary folder ($TMPDIR, else /tmp) when the
// process runs as the system account (root) or the data location lies inside the system folder
// ($WINDIR, else "/usr"; compared upper-cased, "/" as "\", as a plain prefix). When that check
// fails the generic data location. Any thread.
std::wstring GetWritableDataDir();

// Whether path lies inside the system folder by the rule above.
bool IsInWindowsDir(const std::wstring& path);

// Whether the process runs as the system account (its token's special identity "LocalSystem")
// or path lies inside the system folder; raises the token's errors.
bool IsSystemAccountOrInWindowsDir(const std::wstring& path);

}  // namespace Platform
