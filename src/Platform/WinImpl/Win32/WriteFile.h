#pragma once

#include <string>

#include "Platform/WinImpl/Win32/HWinObj.h"

namespace Win32 {

// A file created or truncated for writing, not shared with child processes. Not Valid() when it
// could not be opened (the last error then says why).
class WriteFile : public WinHandle {
public:
    explicit WriteFile(const std::wstring& fileName);
};

}  // namespace Win32
