#include "Platform/WinImpl/Win32/ErrorMode.h"

#include <atomic>

namespace Win32 {

namespace {

std::atomic<std::uint32_t> g_errorMode{0};

}  // namespace

// Kept out of line: a hook may patch the entry's first bytes.
__attribute__((noinline)) std::uint32_t EmuGetErrorMode()
{
    return g_errorMode.load();
}

__attribute__((noinline)) std::uint32_t EmuSetErrorMode(std::uint32_t mode)
{
    return g_errorMode.exchange(mode);
}

}  // namespace Win32
